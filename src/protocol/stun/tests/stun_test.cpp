/*
 * Pins the bytes that encode_stun writes and the messages or errors that parse_stun returns, under
 * one shared key and transaction id. Encoder output is compared with fixed offsets and with hex
 * vectors built outside this program, so a mistake that encoder and parser share still shows. The
 * refusal tests change a field of a good datagram or load a crafted vector, then expect one
 * specific StunError. The HMAC and the drawing of transaction ids are tested on their own at the
 * end.
 */
#include "protocol/stun/stun.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "protocol/stun/stun_transaction_id.hpp"
#include "support/socket_address_text.hpp"

namespace tavren::protocol {
namespace {

// Built by stun_vectors.py with Python's hmac, zlib and struct under these inputs.
const std::map<std::string, std::string, std::less<>> kVectors = {
#include "protocol/stun/tests/stun_vectors.inc"
};
const std::string_view kIntegrityKeyText = "probe-key-0123456789";
// A view into the string literal, which lives for the whole program, so the span stays valid in
// every test.
const std::span<const uint8_t> kIntegrityKey{
    reinterpret_cast<const uint8_t*>(kIntegrityKeyText.data()), kIntegrityKeyText.size()};
const TransactionId kTid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

std::vector<uint8_t> from_hex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  // Testing i + 1 drops an odd last digit and avoids the wrap that size() - 1 would give on an
  // empty text.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The name must be a key of kVectors, because the result of find is dereferenced directly. The
// std::less<> comparator lets find take a string_view without building a string.
std::vector<uint8_t> vector_named(std::string_view name) {
  return from_hex(kVectors.find(name)->second);
}

std::vector<uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

using tavren::testing::address;

StunMessage success(std::string_view mapped) {
  return BindingSuccess{address(mapped), kTid};
}

// A request is a 20-byte header, 36 bytes of integrity (4 + 32) and 8 bytes of fingerprint (4 +
// 4), 64 in total. The length field leaves out the header: 64 - 20 = 44 = 0x2C.
TEST(StunEncode, RequestAndResponseLayout) {
  const auto request = encode_stun(BindingRequest{kTid}, kIntegrityKey);
  ASSERT_EQ(request.size(), 64u);
  EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 8),
            (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x2C, 0x21, 0x12, 0xA4, 0x42}));
  EXPECT_EQ(std::vector<uint8_t>(request.begin() + 20, request.begin() + 24),
            (std::vector<uint8_t>{0x00, 0x1C, 0x00, 0x20}));
  EXPECT_EQ(std::vector<uint8_t>(request.begin() + 56, request.begin() + 60),
            (std::vector<uint8_t>{0x80, 0x28, 0x00, 0x04}));

  const auto response = encode_stun(success("192.0.2.1:5000"), kIntegrityKey);
  ASSERT_EQ(response.size(), 76u);
  EXPECT_EQ(response[2], 0x00);
  EXPECT_EQ(response[3], 0x38);
  EXPECT_EQ(std::vector<uint8_t>(response.begin() + 24, response.begin() + 32),
            (std::vector<uint8_t>{0x00, 0x01, 0x32, 0x9A, 0xE1, 0x12, 0xA6, 0x43}));
  EXPECT_EQ(encode_stun(success("[2001:db8::7]:443"), kIntegrityKey).size(), 88u);
}

TEST(StunEncode, AgreesWithIndependentVectors) {
  EXPECT_EQ(encode_stun(BindingRequest{kTid}, kIntegrityKey), vector_named("request"));
  EXPECT_EQ(encode_stun(success("192.0.2.1:5000"), kIntegrityKey), vector_named("success_v4"));
  EXPECT_EQ(encode_stun(success("[2001:db8::7]:443"), kIntegrityKey), vector_named("success_v6"));
}

// The fingerprint is a checksum without a key, so it still matches under the other key; the keyed
// integrity value is what rejects the message.
TEST(StunParse, ReadsBackWhatItWroteAndOnlyUnderTheSameKey) {
  const StunMessage messages[] = {BindingRequest{kTid}, success("192.0.2.1:5000"),
                                  success("[2001:db8::7]:443"), success("0.0.0.0:0")};
  const auto other_key = bytes_of("another key");
  for (const auto& message : messages) {
    const auto bytes = encode_stun(message, kIntegrityKey);
    const auto parsed = parse_stun(bytes, kIntegrityKey);
    ASSERT_TRUE(parsed.ok()) << diagnostic(parsed.error());
    EXPECT_EQ(parsed.message(), message);
    EXPECT_EQ(parse_stun(bytes, other_key).error(), StunError{StunError::Kind::BadIntegrity});
  }
}

// In this 88-byte datagram the mapped value is at 24 to 43, the integrity value at 48 to 79 and
// the fingerprint value at 84 to 87. A change before 80 also spoils the fingerprint, yet
// BadIntegrity is expected, so the integrity verdict must come first in this layout.
TEST(StunParse, AnyTamperedByteIsCaught) {
  const auto good = encode_stun(success("[2001:db8::7]:443"), kIntegrityKey);
  // XOR-MAPPED-ADDRESS value, then the integrity value, then the fingerprint value.
  for (size_t at = 24; at < good.size(); ++at) {
    if (at == 25) continue;             // the family byte: a malformed address, not tampering
    if (at >= 44 && at < 48) continue;  // the integrity attribute's own header
    if (at >= 80 && at < 84) continue;  // the fingerprint attribute's own header
    auto tampered = good;
    tampered[at] ^= 0x01;
    const auto expected =
        at >= 84 ? StunError::Kind::BadFingerprint : StunError::Kind::BadIntegrity;
    EXPECT_EQ(parse_stun(tampered, kIntegrityKey).error().kind, expected) << "byte " << at;
  }
}

TEST(StunParse, RefusesEachFaultWithItsError) {
  using Kind = StunError::Kind;
  auto request = vector_named("request");
  auto wrong_cookie = request;
  wrong_cookie[7] ^= 0xFF;
  auto length_not_multiple = request;
  length_not_multiple[3] = 0x2D;
  auto length_too_long = request;
  // 0x30 is 48, a multiple of 4, but 20 + 48 = 68 exceeds the 64 bytes present. This isolates the
  // size check from the alignment check above.
  length_too_long[3] = 0x30;
  auto attribute_overruns = request;
  attribute_overruns[23] = 0x2C;  // integrity length 44: ends past the datagram
  std::vector<uint8_t> header_only(request.begin(), request.begin() + 20);
  header_only[3] = 0;
  // STUN needs the top two bits of the first byte to be zero; 0x40 sets one of them.
  auto starts_0x40 = request;
  starts_0x40[0] = 0x40;

  struct Case {
    std::string name;
    std::vector<uint8_t> datagram;
    // The second value is the attribute or method number that the error names; kinds without one
    // leave it at its default.
    StunError expected;
  };
  const Case cases[] = {
      {"19 bytes", std::vector<uint8_t>(request.begin(), request.begin() + 19), {Kind::TooShort}},
      {"first byte 0x40", starts_0x40, {Kind::NotStun}},
      {"wrong cookie", wrong_cookie, {Kind::BadCookie}},
      {"length not a multiple of 4", length_not_multiple, {Kind::LengthMismatch}},
      {"length beyond the datagram", length_too_long, {Kind::LengthMismatch}},
      {"header alone", header_only, {Kind::MissingAttribute, 0x001C}},
      {"attribute past the end", attribute_overruns, {Kind::MalformedAttribute, 0x001C}},
      {"truncated integrity", vector_named("truncated_integrity"), {Kind::BadIntegrity}},
      {"attribute after integrity",
       vector_named("attribute_after_integrity"),
       {Kind::AttributeAfterIntegrity, 0x8022}},
      {"no fingerprint", vector_named("without_fingerprint"), {Kind::MissingAttribute, 0x8028}},
      {"success without mapped address",
       vector_named("success_without_mapped"),
       {Kind::MissingAttribute, 0x0020}},
      {"IPv4 family with IPv6 length",
       vector_named("v4_family_with_v6_length"),
       {Kind::MalformedAttribute, 0x0020}},
      {"unsupported method", vector_named("unsupported_method"), {Kind::UnsupportedMethod, 0x0011}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_stun(c.datagram, kIntegrityKey);
    // Stops before error() is read from a parse that succeeded.
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed.error(), c.expected) << c.name << ": " << diagnostic(parsed.error());
  }
}

TEST(StunParse, TamperedFingerprintBeforeIntegrityIsRefused) {
  auto datagram = vector_named("fingerprint_before_integrity");
  // Byte 27 ends the 4-byte value that follows the 20-byte header and one 4-byte attribute header.
  // With the fingerprint in front, its own error is reported even though the integrity value comes
  // after it.
  datagram[27] ^= 0x01;
  EXPECT_EQ(parse_stun(datagram, kIntegrityKey).error(),
            StunError{StunError::Kind::BadFingerprint});
}

// Three departures from the encoder's own layout are accepted: unknown attributes are skipped, the
// fingerprint may precede the integrity, and of two mapped addresses the later one wins.
TEST(StunParse, AcceptsTheLenientForms) {
  const auto skipped = parse_stun(vector_named("unknown_attributes_skipped"), kIntegrityKey);
  ASSERT_TRUE(skipped.ok()) << diagnostic(skipped.error());
  EXPECT_EQ(skipped.message(), success("198.51.100.9:1"));

  const auto fingerprint_first =
      parse_stun(vector_named("fingerprint_before_integrity"), kIntegrityKey);
  ASSERT_TRUE(fingerprint_first.ok()) << diagnostic(fingerprint_first.error());
  EXPECT_EQ(fingerprint_first.message(), StunMessage{BindingRequest{kTid}});

  const auto replaced = parse_stun(vector_named("later_mapped_replaces_earlier"), kIntegrityKey);
  ASSERT_TRUE(replaced.ok()) << diagnostic(replaced.error());
  EXPECT_EQ(replaced.message(), success("203.0.113.5:6000"));
}

// Numbers print in decimal although the code writes them in hex: 0x8022 becomes 32802. Kinds
// without a number print the bare name.
TEST(StunError, DiagnosticForms) {
  using Kind = StunError::Kind;
  EXPECT_EQ(diagnostic({Kind::TooShort}), "TooShort");
  EXPECT_EQ(diagnostic({Kind::BadFingerprint}), "BadFingerprint");
  EXPECT_EQ(diagnostic({Kind::UnsupportedMethod, 0x0011}), "UnsupportedMethod(17)");
  EXPECT_EQ(diagnostic({Kind::MissingAttribute, 0x001C}), "MissingAttribute(28)");
  EXPECT_EQ(diagnostic({Kind::MalformedAttribute, 0x0020}), "MalformedAttribute(32)");
  EXPECT_EQ(diagnostic({Kind::AttributeAfterIntegrity, 0x8022}), "AttributeAfterIntegrity(32802)");
}

// Known answers for both key paths: a 4-byte key is padded to the 64-byte block, while the
// 131-byte key exceeds it.
TEST(StunHmac, MatchesRfc4231) {
  EXPECT_EQ(
      hmac_sha256(bytes_of("Jefe"), bytes_of("what do ya want for nothing?")),
      (std::array<uint8_t, 32>{0x5b, 0xdc, 0xc1, 0x46, 0xbf, 0x60, 0x75, 0x4e, 0x6a, 0x04, 0x24,
                               0x26, 0x08, 0x95, 0x75, 0xc7, 0x5a, 0x00, 0x3f, 0x08, 0x9d, 0x27,
                               0x39, 0x83, 0x9d, 0xec, 0x58, 0xb9, 0x64, 0xec, 0x38, 0x43}));
  // A key longer than the block is hashed first.
  const std::vector<uint8_t> long_key(131, 0xaa);
  EXPECT_EQ(
      hmac_sha256(long_key, bytes_of("Test Using Larger Than Block-Size Key - Hash Key First")),
      (std::array<uint8_t, 32>{0x60, 0xe4, 0x31, 0x59, 0x1e, 0xe0, 0xb6, 0x7f, 0x0d, 0x8a, 0x26,
                               0xaa, 0xcb, 0xf5, 0xb7, 0x7f, 0x8e, 0x0b, 0xc6, 0x21, 0x37, 0x28,
                               0xc5, 0x14, 0x05, 0x46, 0x04, 0x0f, 0x0e, 0xe3, 0x7f, 0x54}));
}

// With 96 random bits, two equal draws are too unlikely to make this test flaky.
TEST(StunTransactionId, DrawsFreshIdentifiers) {
  EXPECT_NE(new_transaction_id(), new_transaction_id());
}

// Returning a text signals failure, and the buffer is left unfilled.
std::optional<std::string> failing_random_source(std::span<uint8_t>) {
  return "no entropy today";
}

TEST(StunTransactionIdDeathTest, StopsWhenTheRandomSourceFails) {
  EXPECT_DEATH(new_transaction_id(failing_random_source),
               "the OS random source is unavailable; nothing in this process can be secure: "
               "no entropy today");
}

}  // namespace
}  // namespace tavren::protocol
