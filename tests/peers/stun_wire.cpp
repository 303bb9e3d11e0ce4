/*
 * Encodes and decodes the two STUN messages byte by byte. Encoding appends the header, the mapped
 * address of a response, the integrity digest and the fingerprint, in that order, and rewrites the
 * header's length before each check is computed. Decoding walks the attributes in the same order
 * of trust: an address counts only before a valid digest, and a message is returned only at a
 * valid fingerprint that ends the datagram.
 */
#include "peers/stun_wire.hpp"

#include <gnutls/crypto.h>

#include <cstring>

namespace tavren::testing::stun_wire {
namespace {

constexpr uint32_t kCookie = 0x2112A442;
constexpr uint16_t kRequest = 0x0001;
constexpr uint16_t kSuccess = 0x0101;
constexpr uint16_t kXorMapped = 0x0020;
constexpr uint16_t kIntegrity = 0x001C;
constexpr uint16_t kFingerprint = 0x8028;
constexpr uint32_t kFingerprintXor = 0x5354554e;
constexpr size_t kHeader = 20;

// Big-endian, and without a bounds check: callers make sure that the bytes are there.
uint16_t read16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
uint32_t read32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v >> 16));
  put16(out, static_cast<uint16_t>(v));
}
// `body` counts the bytes after the 20-byte header, attribute headers included.
void set_length(std::vector<uint8_t>& message, size_t body) {
  message[2] = static_cast<uint8_t>(body >> 8);
  message[3] = static_cast<uint8_t>(body);
}

// Bitwise, lowest bit first. `0u - (crc & 1)` is all ones when the low bit is set and zero
// otherwise, so the polynomial is mixed in without a branch. The ASCII digits 123456789 give
// 0xcbf43926.
uint32_t crc32(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xffffffff;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

std::array<uint8_t, 32> hmac(std::string_view key, std::span<const uint8_t> bytes) {
  std::array<uint8_t, 32> digest{};
  gnutls_hmac_fast(GNUTLS_MAC_SHA256, key.data(), key.size(), bytes.data(), bytes.size(),
                   digest.data());
  return digest;
}

// The bytes that XOR an address: the cookie, then (IPv6) the transaction.
std::array<uint8_t, 16> address_mask(const Transaction& transaction) {
  std::array<uint8_t, 16> mask{};
  mask[0] = 0x21;
  mask[1] = 0x12;
  mask[2] = 0xA4;
  mask[3] = 0x42;
  std::memcpy(mask.data() + 4, transaction.data(), transaction.size());
  return mask;
}

void put_mapped(std::vector<uint8_t>& out, const protocol::SocketAddress& address,
                const Transaction& transaction) {
  const size_t size = address.ip.size();
  put16(out, kXorMapped);
  put16(out, static_cast<uint16_t>(4 + size));
  out.push_back(0);
  out.push_back(address.ip.is_v4() ? 1 : 2);
  // The port is XORed with the cookie's upper half: 0x1234 ^ 0x2112 goes out as 0x3326.
  put16(out, static_cast<uint16_t>(address.port ^ (kCookie >> 16)));
  const auto mask = address_mask(transaction);
  for (size_t i = 0; i < size; ++i)
    out.push_back(address.ip.octets[i] ^ mask[i]);
}

std::optional<protocol::SocketAddress> read_mapped(std::span<const uint8_t> value,
                                                   const Transaction& transaction) {
  if (value.size() != 8 && value.size() != 20) return std::nullopt;
  const bool v4 = value[1] == 1;
  // Family and size must agree: family 1 with 8 bytes or family 2 with 20, which are 4 bytes ahead
  // of 4 or 16 octets.
  if ((v4 && value.size() != 8) || (!v4 && (value[1] != 2 || value.size() != 20)))
    return std::nullopt;
  const auto mask = address_mask(transaction);
  protocol::SocketAddress address;
  address.port = static_cast<uint16_t>(read16(value, 2) ^ (kCookie >> 16));
  std::array<uint8_t, 16> octets{};
  // The same XOR undoes itself; for IPv4 the loop ends after four octets.
  for (size_t i = 0; i + 4 < value.size(); ++i)
    octets[i] = value[4 + i] ^ mask[i];
  address.ip = v4 ? protocol::IpAddress::v4({octets[0], octets[1], octets[2], octets[3]})
                  : protocol::IpAddress::v6(octets);
  return address;
}

}  // namespace

bool looks_like_stun(std::span<const uint8_t> datagram) {
  // The size is tested first, since the other two tests read into the header.
  return datagram.size() >= kHeader && datagram[0] < 4 && read32(datagram, 4) == kCookie;
}

std::vector<uint8_t> encode(const Message& message, std::string_view key) {
  std::vector<uint8_t> out;
  put16(out, message.request ? kRequest : kSuccess);
  put16(out, 0);
  put32(out, kCookie);
  out.insert(out.end(), message.transaction.begin(), message.transaction.end());
  if (!message.request && message.mapped) put_mapped(out, *message.mapped, message.transaction);
  // Each check covers what precedes its attribute, with the length counting through it.
  set_length(out, out.size() - kHeader + 4 + 32);
  const auto digest = hmac(key, out);
  put16(out, kIntegrity);
  put16(out, 32);
  out.insert(out.end(), digest.begin(), digest.end());
  set_length(out, out.size() - kHeader + 8);
  const uint32_t fingerprint = crc32(out) ^ kFingerprintXor;
  put16(out, kFingerprint);
  put16(out, 4);
  put32(out, fingerprint);
  return out;
}

std::optional<Message> decode(std::span<const uint8_t> datagram, std::string_view key) {
  if (!looks_like_stun(datagram)) return std::nullopt;
  // The length must match the datagram exactly, so neither a cut message nor trailing bytes pass.
  if (read16(datagram, 2) + kHeader != datagram.size()) return std::nullopt;
  const uint16_t type = read16(datagram, 0);
  if (type != kRequest && type != kSuccess) return std::nullopt;
  Message message;
  message.request = type == kRequest;
  std::memcpy(message.transaction.data(), datagram.data() + 8, 12);

  bool integrity_ok = false;
  size_t at = kHeader;
  while (at + 4 <= datagram.size()) {
    const uint16_t attribute = read16(datagram, at);
    const size_t length = read16(datagram, at + 2);
    if (at + 4 + length > datagram.size()) return std::nullopt;
    const auto value = datagram.subspan(at + 4, length);
    // An address behind the digest is not covered by it and is skipped like an unknown attribute.
    if (attribute == kXorMapped && !integrity_ok) {
      message.mapped = read_mapped(value, message.transaction);
      if (!message.mapped) return std::nullopt;
    } else if (attribute == kIntegrity) {
      if (length != 32) return std::nullopt;
      std::vector<uint8_t> covered(datagram.begin(), datagram.begin() + at);
      // The digest was made while the length ended at this attribute, so the copy gets that length
      // back: 36 for a plain request whose header now says 44.
      set_length(covered, at + 4 + 32 - kHeader);
      const auto digest = hmac(key, covered);
      if (!std::equal(digest.begin(), digest.end(), value.begin())) return std::nullopt;
      integrity_ok = true;
    } else if (attribute == kFingerprint) {
      if (length != 4 || at + 8 != datagram.size() || !integrity_ok) return std::nullopt;
      // Here the header already holds its final length, so the bytes are checked as they arrived.
      if ((crc32(datagram.first(at)) ^ kFingerprintXor) != read32(value, 0)) return std::nullopt;
      if (!message.request && !message.mapped) return std::nullopt;
      return message;
    }
    // Values are padded to four bytes: a length of 5 moves on by 4 + 8.
    at += 4 + (length + 3) / 4 * 4;
  }
  // Running out of attributes means that no fingerprint was met, so a digest alone is not enough.
  return std::nullopt;
}

}  // namespace tavren::testing::stun_wire
