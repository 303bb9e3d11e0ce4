/*
 * Tests the JSON reader from input text to decoded value or full error text, position included.
 * Small helpers turn each outcome into one string, so a table can hold accepted and refused inputs
 * side by side. Records go through decode() and read_sample(), integers through read_number(),
 * choices through choice() and nested arrays through read_nested(). Columns are part of the
 * expected text, so a change in how much is consumed before an error shows up as a failure.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "json/describe.hpp"
#include "json/fields.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"

namespace tavren::json {
namespace {

// A record shaped like the control messages: required, optional and defaulted fields.
struct Sample {
  std::string id;
  std::uint64_t count = 0;
  std::optional<std::string> note;
  // This default and the next differ from zero and false, so a test can tell a kept default from a
  // cleared field.
  std::uint16_t port = 443;
  bool flag = true;
};

// The order here is both the order of the array form and the index handed to read_sample(), so
// moving an entry means moving its case there. The two Default fields stand last, which lets an
// array stop after `note`.
constexpr std::array kSampleFields{
    Field{"id", Absent::Required},  Field{"count", Absent::Required}, Field{"note", Absent::None},
    Field{"port", Absent::Default}, Field{"flag", Absent::Default},
};
constexpr RecordShape kSampleShape{"struct Sample", kSampleFields};

// Binds each index to a member. read_record() passes only indexes below the number of fields, so
// `default` stands for index 4, `flag`. Only `note` goes through read_optional() and takes null; a
// null for `port` or `flag` is an error, even though both may be left out.
Status read_sample(Reader& reader, Sample& out) {
  return read_record(reader, kSampleShape, [&](std::size_t index) -> Status {
    switch (index) {
      case 0:
        return read_into(reader, out.id);
      case 1:
        return read_into(reader, out.count);
      case 2:
        return read_optional(reader, out.note);
      case 3:
        return read_into(reader, out.port);
      default:
        return read_into(reader, out.flag);
    }
  });
}

// The decoded sample, or the error text.
std::string decode(std::string_view text, Sample* out = nullptr) {
  Sample sample;
  auto status = read_document(text, [&](Reader& r) { return read_sample(r, sample); });
  if (!status) return status.error().full();
  // Copied only on success, so after a failed decode the caller's Sample is unchanged.
  if (out) *out = sample;
  return "ok";
}

// One table row: the input, and the exact string decode() must return for it.
struct Case {
  const char* text;
  const char* expected;
};

TEST(JsonRecord, ReadsObjectsByTheRules) {
  const Case cases[] = {
      {R"({"id":"a","count":1})", "ok"},
      {R"({"count":1,"id":"a","note":null,"port":1,"flag":false})", "ok"},
      {R"( {"id":"a","count":1} )"
       "\n  ",
       "ok"},
      {R"({"id":"a","count":1,"id":"b"})", "duplicate field `id` at line 1 column 24"},
      {R"({"id":"a","count":1,"count":1})", "duplicate field `count` at line 1 column 27"},
      {R"({"id":"a"})", "missing field `count` at line 1 column 10"},
      {R"({"count":1})", "missing field `id` at line 1 column 11"},
      {R"({"Id":"a","count":1})", "missing field `id` at line 1 column 20"},
      {R"({"id":"a","count":1,"port":null})",
       "invalid type: null, expected u16 at line 1 column 31"},
      {R"({"id":"a","count":1,"flag":null})",
       "invalid type: null, expected a boolean at line 1 column 31"},
      {R"({"id":17,"count":1})",
       "invalid type: integer `17`, expected a string at line 1 column 8"},
      {R"({"id":"a","count":"5"})", "invalid type: string \"5\", expected u64 at line 1 column 21"},
      {R"({"id":"a","count":[1]})", "invalid type: sequence, expected u64 at line 1 column 18"},
      {R"({"id":"a","count":{}})", "invalid type: map, expected u64 at line 1 column 18"},
      {R"({"id":"a","count":true})",
       "invalid type: boolean `true`, expected u64 at line 1 column 22"},
      {R"({"id":"a","count":1,"flag":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 32"},
      {R"(5)", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {R"({"id":"a","count":1}x)", "trailing characters at line 1 column 21"},
      {R"({"id":"a","count":1,})", "trailing comma at line 1 column 21"},
      {R"({"id":"a" "count":1})", "expected `,` or `}` at line 1 column 11"},
      {R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {R"({id:"a"})", "key must be a string at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{\"id\":\"a\",\"count\":1}", "expected value at line 1 column 1"},
      {"{\"id\":\"a\",\n\"count\":1,\n\"count\":2}", "duplicate field `count` at line 3 column 7"},
      {R"({"id":"a","count":1)", "EOF while parsing an object at line 1 column 19"},
      {R"({"id":"a)", "EOF while parsing a string at line 1 column 8"},
      {"{\"id\":\"a\tb\",\"count\":1}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {R"({"id":"\q","count":1})", "invalid escape at line 1 column 9"},
      {R"({"id":"\ud800","count":1})", "unexpected end of hex escape at line 1 column 13"},
      {R"({"id":"a","count":1} // note)", "trailing characters at line 1 column 22"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed input tells which row
  // failed.
  for (const auto& c : cases)
    EXPECT_EQ(decode(c.text), c.expected) << c.text;
}

TEST(JsonRecord, KeepsDefaultsAndReadsOptionalNull) {
  Sample sample;
  // ASSERT, because the checks below mean nothing unless decode() filled `sample`. `note` comes
  // first here, so the object order differs from the declaration order.
  ASSERT_EQ(decode(R"({"note":null,"id":"x","count":2})", &sample), "ok");
  EXPECT_EQ(sample.id, "x");
  EXPECT_EQ(sample.count, 2u);
  EXPECT_FALSE(sample.note);
  EXPECT_EQ(sample.port, 443);
  EXPECT_TRUE(sample.flag);
}

// A skipped value must still be well-formed, but its numbers have no range: `1e400` passes here,
// while read_u64() refuses it as out of range. The leading zero in `01` is an error of form and
// fails in both places.
TEST(JsonRecord, SkipsUnknownMembersOfAnyDepth) {
  const Case cases[] = {
      {R"({"extra":{"a":[1,{"b":null}],"c":"d"},"id":"a","count":1})", "ok"},
      {R"({"id":"a","extra":[[[[[[[]]]]]]],"count":1})", "ok"},
      {R"({"id":"a","extra":1.5e-3,"count":1,"more":-0})", "ok"},
      {R"({"id":"a","extra":[1e400,-99999999999999999999999],"count":1})", "ok"},
      {R"({"id":"a","extra":01,"count":1})", "invalid number at line 1 column 20"},
      {R"({"id":"a","extra":[1,],"count":1})", "trailing comma at line 1 column 22"},
      {R"({"id":"a","extra":{"k" 1},"count":1})", "expected `:` at line 1 column 24"},
      {R"({"id":"a","extra":tru,"count":1})", "expected ident at line 1 column 22"},
      {R"({"id":"a","extra":[1 2],"count":1})", "expected `,` or `]` at line 1 column 22"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode(c.text), c.expected) << c.text;

  // Far beyond kMaxDepth, to show that skipped containers do not count towards the limit and that
  // skipping does not use call stack for each level.
  const std::size_t depth = 100000;
  std::string deep = R"({"id":"a","extra":)" + std::string(depth, '[') + std::string(depth, ']') +
                     R"(,"count":1})";
  EXPECT_EQ(decode(deep), "ok");
  // The same depth with objects, where a key and a colon have to be handled at each level; the
  // innermost value is 1.
  std::string deep_objects = R"({"extra":)";
  for (std::size_t i = 0; i < depth; ++i)
    deep_objects += R"({"k":)";
  deep_objects += "1" + std::string(depth, '}') + R"(,"id":"a","count":1})";
  EXPECT_EQ(decode(deep_objects), "ok");
  // The text before the brackets is 18 bytes long, so the input ends at column 18 + 100000 =
  // 100018.
  std::string unclosed = R"({"id":"a","extra":)" + std::string(depth, '[');
  EXPECT_EQ(decode(unclosed), "EOF while parsing a value at line 1 column 100018");
}

// Three elements are enough because only `port` and `flag` are left. Two are refused although an
// object may omit `note`: its kind, None, must be reached in an array. A sixth element is reported
// at its own first byte, column 22, and a comma before the bracket is reported at the bracket.
TEST(JsonRecord, ReadsTheArrayForm) {
  const Case cases[] = {
      {R"(["a",1,null,80,false])", "ok"},
      {R"(["a",1,"n"])", "ok"},
      {R"(["a",1])", "invalid length 2, expected struct Sample with 5 elements at line 1 column 7"},
      {R"([])", "invalid length 0, expected struct Sample with 5 elements at line 1 column 2"},
      {R"(["a",1,null,80,false,1])", "trailing characters at line 1 column 22"},
      {R"(["a",1,null,80,false,])", "trailing comma at line 1 column 22"},
      {R"(["a",1,null,])", "trailing comma at line 1 column 13"},
      {R"([1,1])", "invalid type: integer `1`, expected a string at line 1 column 2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode(c.text), c.expected) << c.text;

  // Leaving elements off the end must keep the caller's default, just as leaving out a member
  // does.
  Sample sample;
  ASSERT_EQ(decode(R"(["a",7,"n"])", &sample), "ok");
  EXPECT_EQ(sample.note, "n");
  EXPECT_EQ(sample.port, 443);
}

// Reads one integer of the given width and checks that nothing follows it. `bits` must be 64, 32
// or 16; with another width nothing is read.
std::string read_number(std::string_view text, int bits) {
  Reader reader(text);
  std::string value;
  // Generic because the three reads return different Result types; each becomes either the
  // number's text or the error's.
  auto keep = [&](auto result) {
    if (!result.ok()) return result.error().full();
    return std::to_string(*result);
  };
  if (bits == 64) value = keep(reader.read_u64());
  if (bits == 32) value = keep(reader.read_u32());
  if (bits == 16) value = keep(reader.read_u16());
  // An error from finish() counts only if the read succeeded, which is told by the absence of " at
  // line" in `value`. For `1 2` the value is "1", so the trailing characters are reported; for
  // `012` the read's own error is kept.
  if (auto s = reader.finish(); !s && value.find(" at line") == std::string::npos) {
    return s.error().full();
  }
  return value;
}

// Covers both sides of each width's limit. 18446744073709551615 is the largest u64; one more no
// longer fits, is treated as floating point and is shown rounded. A fraction or exponent makes a
// number floating point even if its value is whole, as in `1e3`. `-1` is an integer outside the
// range, hence "invalid value", while `-0` counts as floating point and gives "invalid type".
TEST(JsonNumbers, AreStrictIntegers) {
  struct NumberCase {
    const char* text;
    int bits;
    const char* expected;
  };
  const NumberCase cases[] = {
      {"0", 64, "0"},
      {"18446744073709551615", 64, "18446744073709551615"},
      {"18446744073709551616", 64,
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20"},
      {"1e3", 64, "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
      {"1.0", 64, "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
      {"60.5", 32, "invalid type: floating point `60.5`, expected u32 at line 1 column 4"},
      {"-1", 64, "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"-0", 64, "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
      {"012", 64, "invalid number at line 1 column 2"},
      {"1.", 64, "EOF while parsing a value at line 1 column 2"},
      {"1.x", 64, "invalid number at line 1 column 3"},
      {"1e", 64, "EOF while parsing a value at line 1 column 2"},
      {"-", 64, "EOF while parsing a value at line 1 column 1"},
      {"1e400", 64, "number out of range at line 1 column 5"},
      {"4294967295", 32, "4294967295"},
      {"4294967296", 32, "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"65535", 16, "65535"},
      {"70000", 16, "invalid value: integer `70000`, expected u16 at line 1 column 5"},
      {"\"5\"", 16, "invalid type: string \"5\", expected u16 at line 1 column 3"},
      {"1 2", 64, "trailing characters at line 1 column 3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_number(c.text, c.bits), c.expected) << c.text;
}

// Exponents are written out in full and whole values keep a `.0`, so the text in an error still
// shows that the number was floating point.
TEST(JsonNumbers, FloatTextIsShortestPlainDecimal) {
  EXPECT_EQ(float_text(1e3), "1000.0");
  EXPECT_EQ(float_text(0.001), "0.001");
  EXPECT_EQ(float_text(1.5), "1.5");
  EXPECT_EQ(float_text(1e21), "1000000000000000000000.0");
  EXPECT_EQ(float_text(-2.5e-7), "-0.00000025");
}

// The lambda does not call finish(), so these cases judge the string token alone.
TEST(JsonStrings, DecodeEscapesAndCheckUtf8) {
  auto read = [](std::string_view text) -> std::string {
    Reader reader(text);
    auto value = reader.read_string();
    if (!value) return value.error().full();
    return *value;
  };
  EXPECT_EQ(read(R"("a\"b\\c\/d\b\f\n\r\t")"), "a\"b\\c/d\b\f\n\r\t");
  // The last two escapes are a surrogate pair that forms one character: 0x10000 + (0x3D << 10) +
  // 0x200 = U+1F600, four bytes in UTF-8.
  EXPECT_EQ(read(R"("\u00e9\ud83d\ude00")"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(read("\"\xC3\xA9\""), "\xC3\xA9");
  EXPECT_EQ(read(R"("\udc00")"), "lone leading surrogate in hex escape at line 1 column 7");
  EXPECT_EQ(read(R"("\ud800\u0041")"), "lone leading surrogate in hex escape at line 1 column 13");
  EXPECT_EQ(read(R"("\u00g0")"), "invalid escape at line 1 column 6");
  // C3 opens a two-byte sequence, but the quotation mark follows it; the error is placed at that
  // mark, column 3.
  EXPECT_EQ(read("\"\xC3\""), "invalid unicode code point at line 1 column 3");
}

// These entries name no kind and so are Unit; the table below has one variant of each kind that
// carries content.
constexpr std::array kCodes{Variant{"Internal"}, Variant{"Busy"}, Variant{"Gone"}};
constexpr std::array kReply{Variant{"Ok", VariantKind::Record},
                            Variant{"Fail", VariantKind::Value}};

// Returns the variant's name, followed by "=" and the number if there was content, or else the
// error text.
std::string choice(std::span<const Variant> variants, std::string_view text) {
  std::string seen;
  auto status = read_document(text, [&](Reader& r) -> Status {
    TAVREN_ASSIGN_OR_RETURN(const std::size_t index,
                            read_choice(r, variants, [&](std::size_t) -> Status {
                              // Reads a plain number for both content kinds. That works because
                              // read_choice() treats Record and Value alike in the object form and
                              // tells them apart only when refusing a bare string.
                              TAVREN_ASSIGN_OR_RETURN(auto value, r.read_u64());
                              seen = fmt::format("={}", value);
                              return success();
                            }));
    // The index is known only after the content has been read, so the name is put in front: "=5"
    // becomes "Ok=5". For a unit variant the callback never runs and the name stands alone.
    seen = std::string(variants[index].name) + seen;
    return success();
  });
  return status ? seen : status.error().full();
}

TEST(JsonChoice, ReadsBothFormsAndNamesTheAcceptedVariants) {
  EXPECT_EQ(choice(kCodes, R"("Busy")"), "Busy");
  EXPECT_EQ(choice(kCodes, R"({"Busy":null})"), "Busy");
  EXPECT_EQ(choice(kCodes, R"( { "Gone" : null } )"), "Gone");
  EXPECT_EQ(
      choice(kCodes, R"("busy")"),
      "unknown variant `busy`, expected one of `Internal`, `Busy`, `Gone` at line 1 column 6");
  // Shorter views of the same table reach the two-name and one-name wordings of expected_names();
  // the full table gives "one of".
  EXPECT_EQ(choice(std::span(kCodes).first(2), R"("x")"),
            "unknown variant `x`, expected `Internal` or `Busy` at line 1 column 3");
  EXPECT_EQ(choice(std::span(kCodes).first(1), R"("x")"),
            "unknown variant `x`, expected `Internal` at line 1 column 3");
  EXPECT_EQ(choice(kCodes, R"({"Busy":{}})"),
            "invalid type: map, expected unit at line 1 column 8");
  // Column 12 is the end of the first `null`: the comma is seen but not consumed. In the empty
  // object below, the error points at the closing brace itself.
  EXPECT_EQ(choice(kCodes, R"({"Busy":null,"Gone":null})"), "expected value at line 1 column 12");
  EXPECT_EQ(choice(kCodes, R"({})"), "expected value at line 1 column 2");
  EXPECT_EQ(choice(kCodes, R"({1:null})"), "key must be a string at line 1 column 2");
  EXPECT_EQ(choice(kCodes, "17"), "expected value at line 1 column 1");
  EXPECT_EQ(choice(kCodes, "null"), "expected value at line 1 column 1");

  EXPECT_EQ(choice(kReply, R"({"Ok":5})"), "Ok=5");
  EXPECT_EQ(choice(kReply, R"("Ok")"),
            "invalid type: unit variant, expected struct variant at line 1 column 4");
  EXPECT_EQ(choice(kReply, R"("Fail")"),
            "invalid type: unit variant, expected newtype variant at line 1 column 6");
  EXPECT_EQ(choice(kReply, R"({"Ok":1,"Fail":2})"), "expected value at line 1 column 7");
}

// Nested lists of a decoded value: depth counts every container entered.
Status read_nested(Reader& reader) {
  std::size_t open = 0;
  // An explicit stack of cursors in place of recursion, with the innermost array at the back.
  std::vector<ArrayCursor> cursors;
  // Room for more than the 128 levels tried below, so the cursors are not relocated while the
  // stack grows.
  cursors.reserve(200);
  while (true) {
    cursors.emplace_back(reader);
    TAVREN_RETURN_IF_ERROR(cursors.back().begin("a sequence"));
    ++open;
    TAVREN_ASSIGN_OR_RETURN(auto more, cursors.back().next());
    // next() is true while another array opens inside this one, so the loop ends at the innermost,
    // empty array.
    if (!more) break;
  }
  // Closes from the inside out; each end() consumes one bracket, so the order must mirror the
  // opening order.
  while (!cursors.empty()) {
    TAVREN_RETURN_IF_ERROR(cursors.back().end());
    cursors.pop_back();
  }
  return success();
}

// Tries both sides of kMaxDepth. With 128 brackets the first 127 are entered and the last is
// refused, which puts the error at column 128.
TEST(JsonDepth, DecodedContainersNestAtMost127Deep) {
  auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(read_document(nested(127), read_nested));
  auto status = read_document(nested(128), read_nested);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().full(), "recursion limit exceeded at line 1 column 128");
}

// The detail holds the bare message, without the position suffix that full() shows, and gives line
// and column as numbers. On the second line two spaces, `"id"`, a colon and a space fill eight
// columns, so the 1 is at column 9.
TEST(JsonReadError, CarriesMessageAndPosition) {
  auto status = read_document("{\n  \"id\": 1\n}", [](Reader& r) {
    Sample sample;
    return read_sample(r, sample);
  });
  ASSERT_FALSE(status);
  const auto* detail = status.error().find<ReadError>();
  // Stops the test here if the error carries no ReadError, since the next lines dereference the
  // pointer.
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->message, "invalid type: integer `1`, expected a string");
  EXPECT_EQ(detail->line, 2u);
  EXPECT_EQ(detail->column, 9u);
}

}  // namespace
}  // namespace tavren::json
