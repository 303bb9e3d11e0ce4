/*
 * Tests the UTF-8 and UTF-16 helpers at the borders of what is well formed. The strict functions
 * refuse overlong forms, surrogates, values above U+10FFFF and sequences cut short, while the
 * lossy ones put U+FFFD in place of what they cannot read. Decoding is checked in reverse by
 * encoding the result again, and the fault finder by the exact offset and length it reports.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text.hpp"

namespace tavren::platform {
namespace {

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("gr\xC3\xBC\xC3\x9F"));
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));      // cut short
  // The literal is split because a hex escape takes in every hex digit after it, and 'b' is one.
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Text, Utf16WithUnpairedSurrogatesReadsWithReplacements) {
  struct Case {
    std::u16string_view units;
    std::string_view utf8;
  };
  const Case cases[] = {
      {u"t\u00E4x\u20AC", "t\xC3\xA4x\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      // A lone high surrogate is replaced and the unit after it read on its own.
      {std::u16string_view(u"\xD83Dz", 2), "\xEF\xBF\xBDz"},
      {std::u16string_view(u"\xD83D\xD83D\xDE00", 3), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {std::u16string_view(u"a\xDE00", 2), "a\xEF\xBF\xBD"},
      {std::u16string_view(u"\xD83D", 1), "\xEF\xBF\xBD"},
      {u"", ""},
  };
  // In the row D83D D83D DE00 the first unit has no partner and becomes U+FFFD; the other two
  // still form U+1F600. Taking two units for the fault would lose that character.
  for (const Case& c : cases)
    EXPECT_EQ(utf16_lossy(c.units), c.utf8);
}

TEST(Text, TrimsUnicodeSpace) {
  // Trims U+00A0 and U+3000 along with the ASCII space, at the ends only; the space between x and
  // y stays.
  EXPECT_EQ(trim_unicode_space(" \t\xC2\xA0x y\xE3\x80\x80\r\n"), "x y");
  EXPECT_EQ(trim_unicode_space("   "), "");
}

TEST(Text, DecodesOneCharacterStrictly) {
  struct Case {
    std::string_view bytes;
    std::optional<char32_t> code_point;  // nothing: no character starts there
    // Counts bytes, not characters; the rows without a code point leave it at 0 and it is not read
    // for them.
    std::size_t length = 0;
  };
  const Case cases[] = {
      {"A rest", U'A', 1},
      {"\xC3\xA9!", 0xE9, 2},
      {"\xE2\x80\xA8", 0x2028, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"", std::nullopt},
      {"\x80", std::nullopt},              // lone continuation
      {"\xC0\x80", std::nullopt},          // overlong
      {"\xE0\x80\x80", std::nullopt},      // overlong
      {"\xED\xA0\x80", std::nullopt},      // surrogate
      {"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
      {"\xF8\x88\x80\x80", std::nullopt},  // no such lead byte
      {"\xE2\x80", std::nullopt},          // cut short
      {"\xC3(", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_utf8(c.bytes);
    if (!c.code_point) {
      EXPECT_FALSE(decoded) << ::testing::PrintToString(c.bytes);
      continue;
    }
    ASSERT_TRUE(decoded) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded->code_point, *c.code_point);
    EXPECT_EQ(decoded->length, c.length);
    std::string encoded;
    append_utf8(encoded, decoded->code_point);
    // Only the first character is decoded, so "A rest" is compared by its first byte alone.
    EXPECT_EQ(encoded, c.bytes.substr(0, c.length));
  }
}

TEST(Text, FindsWhereUtf8GoesWrong) {
  // valid_up_to counts the good bytes before the fault. error_length is how many bytes to skip, or
  // 0 if the text ends within a sequence that more bytes could complete.
  struct Case {
    std::string_view bytes;
    std::size_t valid_up_to;
    std::size_t error_length;
  };
  const Case cases[] = {
      {"a\x80"
       "b",
       1, 1},
      {"\xC0\x80", 0, 1},
      {"\xE0\x9F\x80", 0, 1},  // the second byte rules out the overlong form
      {"\xE2\x28\xA1", 0, 1},
      {"\xE2\x82\x28", 0, 2},  // the third byte is no continuation
      {"\xF0\x9F\x98\x28", 0, 3},
      {"\xED\xA0\x80", 0, 1},  // surrogate
      {"\xF5\x80\x80\x80", 0, 1},
      {"ok \xE2\x82", 3, 0},  // ends inside a sequence
      {"\xC3\xA9 and more than eight ascii bytes\xFF", 34, 1},
  };
  // For E2 82 28 the first two bytes could begin a character and 28 cannot continue it, so the
  // fault is 2 long. For E0 9F 80 the second byte is already impossible, so it is 1.
  for (const Case& c : cases) {
    const auto fault = find_utf8_fault(c.bytes);
    ASSERT_TRUE(fault) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(fault->valid_up_to, c.valid_up_to) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(fault->error_length, c.error_length) << ::testing::PrintToString(c.bytes);
  }
  // The é takes bytes 15 and 16, counted from 0, so it straddles a 16-byte boundary; a scan that
  // takes ASCII in blocks must not stumble there.
  EXPECT_FALSE(find_utf8_fault("sixteen ascii b\xC3\xA9ytes \xF0\x9F\x98\x80"));
}

}  // namespace
}  // namespace tavren::platform
