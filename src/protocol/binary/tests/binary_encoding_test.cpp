/*
 * Checks the binary encoding against literal bytes, then its failures against exact message texts.
 * Values go through encode() and decode(), and the allocation tests drive a Reader directly so
 * that they can inspect a partly decoded value after the failure. Hand-built buffers are a
 * little-endian count or variant number padded with zeros, which decode as valid elements until
 * the input runs out.
 */
#include <limits>

#include <gtest/gtest.h>

#include "protocol/binary/binary.hpp"
#include "protocol/binary/tests/binary_test_support.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::protocol {
namespace {

using protocol::decode;
using protocol::encode;
using protocol::encoded_size;
using testing::decode_failure;
using testing::hex;

// A record with hand-written encoding functions in place of a field list. It mixes a fixed-width
// number, a flag, an optional and a text, so a wrong width, order or padding shows in the bytes.
struct Sample {
  uint16_t number = 0;
  bool flag = false;
  std::optional<uint32_t> maybe;
  std::string text;
  friend bool operator==(const Sample&, const Sample&) = default;
};
// Must add up to what encode() below writes, since Writer::finish() asserts that the two sizes
// agree. Sample{7, true, nullopt, "abc"} gives 2 + 1 + 1 + (8 + 3) = 15 bytes.
uint64_t encoded_size(const Sample& s) {
  return encoded_size(s.number) + encoded_size(s.flag) + encoded_size(s.maybe) +
         encoded_size(s.text);
}
void encode(Writer& w, const Sample& s) {
  encode(w, s.number);
  encode(w, s.flag);
  encode(w, s.maybe);
  encode(w, s.text);
}
// Reads in the order encode() writes. No check is needed between fields, because the reader's
// first failure sticks and later reads give zeros.
void decode(Reader& r, Sample& s) {
  decode(r, s.number);
  decode(r, s.flag);
  decode(r, s.maybe);
  decode(r, s.text);
}

// An absent optional is its tag byte alone, and an empty text or list is its 8-byte count alone.
// Signed numbers travel as two's complement: -1920 is 0xFFFFF880, sent low byte first.
TEST(BinaryEncoding, WritesFieldsInOrderWithoutPadding) {
  EXPECT_EQ(encode(Sample{7, true, std::nullopt, "abc"}),
            hex("07 00 01 00 03 00 00 00 00 00 00 00 61 62 63"));
  EXPECT_EQ(encode(std::optional<uint32_t>(5)), hex("01 05 00 00 00"));
  EXPECT_EQ(encode(std::optional<uint32_t>()), hex("00"));
  EXPECT_EQ(encode(std::string()), hex("00 00 00 00 00 00 00 00"));
  EXPECT_EQ(encode(std::vector<MonitorInfo>()), hex("00 00 00 00 00 00 00 00"));
  EXPECT_EQ(encode(int32_t{-1920}), hex("80 F8 FF FF"));
  EXPECT_EQ(encode(0.5f), hex("00 00 00 3F"));
  // The text has three characters but five bytes, and the length prefix counts bytes.
  testing::expect_round_trip(Sample{65535, false, 0xFFFFFFFF, "\xC3\xA9t\xC3\xA9"});
}

// The family and port are little-endian while the address bytes keep network order: port 443 is
// 0x01BB and goes out as BB 01, port 5000 is 0x1388 and goes out as 88 13. An IPv6 address takes 4
// + 16 + 2 = 22 bytes, an IPv4 one 10.
TEST(BinaryEncoding, SocketAddresses) {
  const SocketAddress v6 = *parse_socket_address("[2001:db8::1]:443");
  EXPECT_EQ(encode(v6), hex("01 00 00 00 20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 01 BB 01"));
  EXPECT_EQ(encode(*parse_socket_address("192.0.2.1:5000")), hex("00 00 00 00 C0 00 02 01 88 13"));

  // Flow label and scope are not sent; they come back as zero.
  SocketAddress scoped = *parse_socket_address("[fe80::1%7]:9");
  scoped.flow_info = 42;
  auto decoded = decode<SocketAddress>(encode(scoped));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->scope_id, 0u);
  EXPECT_EQ(decoded->flow_info, 0u);
  EXPECT_EQ(decoded->ip, scoped.ip);

  // Six bytes follow the family, enough for an IPv4 address and port, so the family number is what
  // fails and not the length.
  EXPECT_EQ(decode_failure<SocketAddress>(hex("02 00 00 00 00 00 00 00 00 00")),
            "invalid value: integer `2`, expected `V4` or `V6`");
}

TEST(BinaryEncoding, DecodeErrorTexts) {
  struct Case {
    const char* name;
    std::string actual;
    const char* expected;
  };
  // The UTF-8 lengths count the bytes that still formed a valid start. E2 82 41 breaks at its
  // third byte, giving 2; ED A0 gives 1, because A0 after ED would begin a surrogate; C0 can start
  // no valid sequence, giving 1. F0 9F at the end is a valid start cut short, so it is reported as
  // incomplete. Indexes count from the start of the text, after its 8-byte length.
  const Case cases[] = {
      {"short number", decode_failure<uint32_t>(hex("01 02 03")),
       "io error: unexpected end of file"},
      {"bool 2", decode_failure<bool>(hex("02")),
       "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"tag 2", decode_failure<std::optional<uint32_t>>(hex("02 00 00 00 00")),
       "tag for enum is not valid, found 2"},
      {"host variant 11", decode_failure<MediaHostToClient>(hex("0B 00 00 00")),
       "invalid value: integer `11`, expected variant index 0 <= i < 11"},
      {"codec 7", decode_failure<VideoCodec>(hex("07 00 00 00")),
       "invalid value: integer `7`, expected variant index 0 <= i < 7"},
      {"text past the end", decode_failure<std::string>(hex("05 00 00 00 00 00 00 00 61 62")),
       "io error: "},
      {"bytes past the end",
       decode_failure<std::vector<uint8_t>>(hex("05 00 00 00 00 00 00 00 61 62")),
       "io error: unexpected end of file"},
      {"lone continuation", decode_failure<std::string>(hex("03 00 00 00 00 00 00 00 61 80 62")),
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"broken 3-byte", decode_failure<std::string>(hex("03 00 00 00 00 00 00 00 E2 82 41")),
       "string is not valid utf8: invalid utf-8 sequence of 2 bytes from index 0"},
      {"surrogate", decode_failure<std::string>(hex("03 00 00 00 00 00 00 00 ED A0 80")),
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"cut at the end", decode_failure<std::string>(hex("03 00 00 00 00 00 00 00 61 F0 9F")),
       "string is not valid utf8: incomplete utf-8 byte sequence from index 1"},
      {"overlong", decode_failure<std::string>(hex("02 00 00 00 00 00 00 00 C0 80")),
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.actual, c.expected) << c.name;

  // The structured detail must survive in the Error beside the text, so that callers can compare
  // fields instead of parsing the message.
  auto failed = decode<bool>(hex("07"));
  ASSERT_FALSE(failed.ok());
  const DecodeError* detail = failed.error().find<DecodeError>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(*detail, DecodeError::invalid_bool(7));
}

// Sequences of one, two, three and four bytes, ending with F4 8F BF BF, which is U+10FFFF, the
// highest code point.
TEST(BinaryEncoding, AcceptsValidUtf8OfEveryWidth) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
  testing::expect_round_trip(text);
}

TEST(BinaryEncoding, HugeCountsFailWithoutReserving) {
  // 2^40 elements announced in a 100-byte buffer: the decoder reads what is there and
  // stops at the first missing element. ASan would report an allocation of the declared size.
  std::vector<uint8_t> buffer = hex("00 00 00 00 00 01 00 00");
  // The 92 zero bytes after the count decode as valid monitors of 22 bytes: four fit in 88 bytes,
  // and the fifth finds 4 bytes and fails.
  buffer.resize(100, 0);
  EXPECT_EQ(decode_failure<std::vector<MonitorInfo>>(buffer), "io error: unexpected end of file");
  EXPECT_EQ(decode_failure<std::vector<Candidate>>(buffer), "io error: unexpected end of file");
  EXPECT_EQ(decode_failure<std::vector<uint8_t>>(buffer), "io error: unexpected end of file");
  EXPECT_EQ(decode_failure<std::string>(buffer), "io error: ");
  // A count of 2^64 - 1 would wrap around if it were multiplied by an element size or added to a
  // position before being checked.
  std::vector<uint8_t> max = hex("FF FF FF FF FF FF FF FF");
  max.resize(100, 0);
  EXPECT_EQ(decode_failure<std::vector<CodecSupport>>(max), "io error: unexpected end of file");
  EXPECT_EQ(decode_failure<std::string>(max), "io error: ");

  Reader reader{std::span<const uint8_t>(buffer)};
  std::vector<MonitorInfo> monitors;
  decode(reader, monitors);
  EXPECT_FALSE(reader.ok());
  // The bound is Reader::kReserveLimit, in bytes of memory and not in elements.
  EXPECT_LE(monitors.capacity() * sizeof(MonitorInfo), size_t{1} << 20);
}

TEST(BinaryEncoding, ADeclaredCountReservesOnlyWhatTheBytesLeftCouldHold) {
  // A 77-byte Accepted whose monitor list announces 2^40 entries: the 46 bytes after the
  // count hold two monitors of 22 bytes, then the buffer ends.
  std::vector<uint8_t> message =
      hex("00 00 00 00  00 00 00 00 00 00 00 00  00 00 00  00 00 00 00  00 00 00 00"
          "00 00 00 00 00 01 00 00");
  message.resize(77, 0);
  Reader reader{std::span<const uint8_t>(message)};
  MediaHostToClient decoded;
  decode(reader, decoded);
  EXPECT_FALSE(reader.ok());
  // Variant number 0 selected Accepted before the failure, and the partly read member stays in the
  // variant, so std::get finds it.
  const auto& monitors = std::get<MediaHostToClient::Accepted>(decoded.message).monitors;
  // The third monitor has 46 - 44 = 2 bytes left and fails; it must not remain in the list as a
  // half-read element.
  EXPECT_EQ(monitors.size(), 2u);
  EXPECT_LE(monitors.capacity(), 2u);

  // Elements of every kind: a choice counts at its smallest member (End, 4 bytes).
  std::vector<uint8_t> list = hex("00 00 00 00 00 01 00 00");
  list.resize(77, 0);
  // Gives the capacity left after a decode that is expected to run out of input. The count takes 8
  // of the 77 bytes, leaving 69 to divide by the smallest encoding of T: at most 3 monitors of 22
  // bytes, or 17 messages of 4.
  const auto reserved = [&]<typename T>(std::type_identity<T>) {
    Reader r{std::span<const uint8_t>(list)};
    std::vector<T> elements;
    decode(r, elements);
    return elements.capacity();
  };
  EXPECT_LE(reserved(std::type_identity<MonitorInfo>{}), 69u / 22);
  EXPECT_LE(reserved(std::type_identity<Candidate>{}), 69u / 14);
  EXPECT_LE(reserved(std::type_identity<CodecSupport>{}), 69u / 8);
  EXPECT_LE(reserved(std::type_identity<AudioPacket>{}), 69u / 33);
  EXPECT_LE(reserved(std::type_identity<MediaHostToClient>{}), 69u / 4);
  // The reservation bound rests on these sizes: one set too high would reserve too little for a
  // valid list, one set too low would loosen the limit.
  EXPECT_EQ(smallest_encoded_size<MediaHostToClient>(), 4u);
  EXPECT_EQ(smallest_encoded_size<Candidate>(), 14u);
}

// Variant 5 is End, complete after its four-byte number, so the two FF bytes are left over without
// causing an error.
TEST(BinaryEncoding, IgnoresBytesAfterTheValue) {
  auto decoded = decode<MediaHostToClient>(hex("05 00 00 00 FF FF"));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(std::holds_alternative<MediaHostToClient::End>(decoded->message));
}

// decode_failure() gives "decoded" when nothing fails. Pairing the last valid number with the
// first invalid one pins each limit; VideoCodec's 7 is rejected in DecodeErrorTexts. A plain
// uint32_t has no limit, so its largest value passes.
TEST(BinaryEncoding, VariantNumbersOneBelowTheLimitAreAccepted) {
  EXPECT_EQ(decode_failure<VideoCodec>(hex("06 00 00 00")), "decoded");
  EXPECT_EQ(decode_failure<CodecTier>(hex("01 00 00 00")), "decoded");
  EXPECT_EQ(decode_failure<CodecTier>(hex("02 00 00 00")),
            "invalid value: integer `2`, expected variant index 0 <= i < 2");
  EXPECT_EQ(decode_failure<CandidateKind>(hex("03 00 00 00")),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
  EXPECT_EQ(decode_failure<AudioCodec>(hex("02 00 00 00")),
            "invalid value: integer `2`, expected variant index 0 <= i < 2");
  EXPECT_EQ(decode_failure<NatMapping>(hex("05 00 00 00")),
            "invalid value: integer `5`, expected variant index 0 <= i < 5");
  EXPECT_EQ(decode_failure<uint32_t>(hex("FF FF FF FF")), "decoded");
}

}  // namespace
}  // namespace tavren::protocol
