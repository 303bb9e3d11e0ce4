/*
 * Writes and reads the two STUN Binding messages used for probing, each closed by a keyed
 * HMAC-SHA256 and then a CRC-based fingerprint. encode_stun sizes the buffer first, then fills in
 * address, digest and fingerprint in that order, because each check covers the bytes before it.
 * parse_stun goes the other way: check_header settles the frame, read_attribute verifies one
 * attribute at a time against what precedes it, and message_of decides whether the findings make a
 * message. Both directions share integrity_over and fingerprint_over, so they hash the same bytes.
 */
#include "protocol/stun/stun.hpp"

#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <zlib.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace tavren::protocol {
namespace {

constexpr size_t kHeaderSize = 20;
constexpr size_t kAttributeHeaderSize = 4;
// Size of the whole attribute, header included: 4 + 32 = 36 bytes, and 4 + 4 = 8 for the
// fingerprint below.
constexpr size_t kIntegritySize = kAttributeHeaderSize + 32;
constexpr size_t kFingerprintSize = kAttributeHeaderSize + 4;
constexpr uint32_t kMagicCookie = 0x2112A442;
constexpr uint32_t kFingerprintXor = 0x5354554E;
constexpr uint8_t kFamilyV4 = 0x01;
constexpr uint8_t kFamilyV6 = 0x02;

// Big-endian, as STUN sends its numbers. There is no bounds check: the caller must know that at +
// 1 lies inside `bytes`.
uint16_t read_u16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

uint32_t read_u32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         uint32_t{bytes[at + 3]};
}

void write_u16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

void write_u32(uint8_t* at, uint32_t value) {
  write_u16(at, static_cast<uint16_t>(value >> 16));
  write_u16(at + 2, static_cast<uint16_t>(value));
}

// The cookie followed by the transaction ID: the XOR mask of an IPv6 address.
std::array<uint8_t, 16> address_mask(const TransactionId& transaction_id) {
  std::array<uint8_t, 16> mask{};
  write_u32(mask.data(), kMagicCookie);
  std::copy(transaction_id.begin(), transaction_id.end(), mask.begin() + 4);
  return mask;
}

size_t xor_mapped_value_size(const SocketAddress& address) {
  // Four bytes of family and port, then the address: 4 + 4 for IPv4, 4 + 16 for IPv6.
  return address.ip.is_v4() ? 8 : 20;
}

// The bytes before an attribute, hashed as if the header length ended the message at
// `length_through` (an offset into the message).
std::array<uint8_t, 32> integrity_over(std::span<const uint8_t> prefix, size_t length_through,
                                       std::span<const uint8_t> key) {
  struct hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, key.size(), key.data());
  // A local copy of the first four bytes carries the adjusted length, so the message itself may
  // hold another one. For a request without an address the prefix is 20 bytes and `length_through`
  // 56, so a length of 36 is hashed.
  std::array<uint8_t, 4> head{};
  std::copy_n(prefix.begin(), 2, head.begin());
  write_u16(head.data() + 2, static_cast<uint16_t>(length_through - kHeaderSize));
  hmac_sha256_update(&ctx, head.size(), head.data());
  // The prefix must be at least four bytes long or this size would wrap; both callers pass at
  // least the 20-byte header.
  hmac_sha256_update(&ctx, prefix.size() - head.size(), prefix.data() + head.size());
  std::array<uint8_t, 32> digest{};
  hmac_sha256_digest(&ctx, digest.size(), digest.data());
  return digest;
}

uint32_t fingerprint_over(std::span<const uint8_t> prefix, size_t length_through) {
  std::array<uint8_t, 4> head{};
  std::copy_n(prefix.begin(), 2, head.begin());
  write_u16(head.data() + 2, static_cast<uint16_t>(length_through - kHeaderSize));
  // With a null buffer zlib's crc32 returns the starting value; the two calls after it then
  // continue one checksum over the adjusted head and the rest.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, head.data(), static_cast<uInt>(head.size()));
  crc = crc32(crc, prefix.data() + head.size(), static_cast<uInt>(prefix.size() - head.size()));
  return static_cast<uint32_t>(crc) ^ kFingerprintXor;
}

// Writes the attribute header as well, so `at` needs room for 12 bytes with IPv4 or 24 with IPv6.
void write_xor_mapped_address(uint8_t* at, const SocketAddress& address,
                              const TransactionId& transaction_id) {
  const size_t value_size = xor_mapped_value_size(address);
  write_u16(at, kStunXorMappedAddress);
  write_u16(at + 2, static_cast<uint16_t>(value_size));
  at[4] = 0;
  at[5] = address.ip.is_v4() ? kFamilyV4 : kFamilyV6;
  // The port is masked with the upper half of the cookie, 0x2112: port 5000 (0x1388) is written as
  // 0x329A. Reading applies the same XOR to undo it.
  write_u16(at + 6, address.port ^ static_cast<uint16_t>(kMagicCookie >> 16));
  const auto mask = address_mask(transaction_id);
  // An IPv4 address uses only the first four mask bytes, the cookie; the transaction ID enters the
  // mask only for IPv6.
  for (size_t i = 0; i < address.ip.size(); ++i)
    at[8 + i] = address.ip.octets[i] ^ mask[i];
}

std::optional<SocketAddress> read_xor_mapped_address(std::span<const uint8_t> value,
                                                     const TransactionId& transaction_id) {
  if (value.size() < 4) return std::nullopt;
  const uint8_t family = value[1];
  // Family and length must agree, which also keeps the address loop below inside `value`.
  if (!(family == kFamilyV4 && value.size() == 8) && !(family == kFamilyV6 && value.size() == 20)) {
    return std::nullopt;
  }
  SocketAddress address;
  address.ip.family = family == kFamilyV4 ? IpAddress::Family::V4 : IpAddress::Family::V6;
  address.port = read_u16(value, 2) ^ static_cast<uint16_t>(kMagicCookie >> 16);
  const auto mask = address_mask(transaction_id);
  for (size_t i = 0; i < address.ip.size(); ++i)
    address.ip.octets[i] = value[4 + i] ^ mask[i];
  return address;
}

struct Header {
  uint16_t type;
  TransactionId transaction_id;
};

std::optional<StunError> check_header(std::span<const uint8_t> datagram) {
  using Kind = StunError::Kind;
  // Must come first: the reads below reach up to byte 7 and the length comparison subtracts the
  // header size.
  if (datagram.size() < kHeaderSize) return StunError{Kind::TooShort};
  // Lets through types up to 0x03FF, tighter than the two clear top bits STUN demands. Other types
  // in that range get as far as message_of.
  if (datagram[0] >= 4) return StunError{Kind::NotStun};
  if (read_u32(datagram, 4) != kMagicCookie) return StunError{Kind::BadCookie};
  const size_t length = read_u16(datagram, 2);
  // The stated length must match exactly, so trailing bytes are refused too: a 64-byte datagram
  // has to state 44.
  if (length % 4 != 0 || length != datagram.size() - kHeaderSize) {
    return StunError{Kind::LengthMismatch};
  }
  // The size is now either 20 or at least 24, so this catches a message with no attributes at all.
  if (datagram.size() < kHeaderSize + kAttributeHeaderSize) {
    return StunError{Kind::MissingAttribute, kStunMessageIntegritySha256};
  }
  return std::nullopt;
}

// What the attribute walk found.
struct Attributes {
  // Both flags are set only after the attribute's value has been verified, not merely on seeing
  // it.
  bool integrity = false;
  bool fingerprint = false;
  // A repeated address attribute overwrites the earlier one.
  std::optional<SocketAddress> mapped;
};

// One attribute at `offset`; nothing when it is acceptable.
std::optional<StunError> read_attribute(std::span<const uint8_t> datagram, size_t offset,
                                        std::span<const uint8_t> key, const Header& header,
                                        Attributes& found) {
  using Kind = StunError::Kind;
  // The caller guarantees four readable bytes at `offset`.
  const uint16_t type = read_u16(datagram, offset);
  const size_t length = read_u16(datagram, offset + 2);
  const size_t value_at = offset + kAttributeHeaderSize;
  if (value_at + length > datagram.size()) return StunError{Kind::MalformedAttribute, type};
  // Bytes after the integrity attribute are not covered by its digest, so only a fingerprint may
  // follow. A second integrity attribute is refused here as well.
  if (found.integrity && type != kStunFingerprint) {
    return StunError{Kind::AttributeAfterIntegrity, type};
  }
  const auto value = datagram.subspan(value_at, length);
  const auto prefix = datagram.first(offset);
  switch (type) {
    case kStunMessageIntegritySha256: {
      // The length is taken to end at this attribute, as the sender hashed it before adding the
      // fingerprint. Passing the full datagram length instead would make the digests differ.
      const auto digest = integrity_over(prefix, value_at + length, key);
      // The length test comes first so that a short value is never read past its end. memeql_sec
      // takes the same time wherever the bytes differ.
      if (length != digest.size() || !memeql_sec(value.data(), digest.data(), digest.size())) {
        return StunError{Kind::BadIntegrity};
      }
      found.integrity = true;
      return std::nullopt;
    }
    case kStunXorMappedAddress: {
      auto mapped = read_xor_mapped_address(value, header.transaction_id);
      if (!mapped) return StunError{Kind::MalformedAttribute, type};
      found.mapped = *mapped;
      return std::nullopt;
    }
    case kStunFingerprint:
      if (length != 4) return StunError{Kind::MalformedAttribute, type};
      if (fingerprint_over(prefix, offset + kFingerprintSize) != read_u32(value, 0)) {
        return StunError{Kind::BadFingerprint};
      }
      found.fingerprint = true;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

StunParsed message_of(const Header& header, const Attributes& found) {
  using Kind = StunError::Kind;
  // Integrity is reported before the fingerprint, and both before the message type, so
  // UnsupportedMethod is returned only for a message whose checks passed.
  if (!found.integrity) return StunError{Kind::MissingAttribute, kStunMessageIntegritySha256};
  if (!found.fingerprint) return StunError{Kind::MissingAttribute, kStunFingerprint};
  switch (header.type) {
    case kStunBindingRequest:
      return StunMessage{BindingRequest{header.transaction_id}};
    case kStunBindingSuccess:
      if (!found.mapped) return StunError{Kind::MissingAttribute, kStunXorMappedAddress};
      return StunMessage{BindingSuccess{*found.mapped, header.transaction_id}};
    default:
      return StunError{Kind::UnsupportedMethod, header.type};
  }
}

}  // namespace

std::string diagnostic(const StunError& error) {
  using Kind = StunError::Kind;
  switch (error.kind) {
    case Kind::TooShort:
      return "TooShort";
    case Kind::NotStun:
      return "NotStun";
    case Kind::BadCookie:
      return "BadCookie";
    case Kind::LengthMismatch:
      return "LengthMismatch";
    case Kind::UnsupportedMethod:
      return fmt::format("UnsupportedMethod({})", error.type);
    case Kind::MissingAttribute:
      return fmt::format("MissingAttribute({})", error.type);
    case Kind::MalformedAttribute:
      return fmt::format("MalformedAttribute({})", error.type);
    case Kind::BadIntegrity:
      return "BadIntegrity";
    case Kind::BadFingerprint:
      return "BadFingerprint";
    case Kind::AttributeAfterIntegrity:
      return fmt::format("AttributeAfterIntegrity({})", error.type);
  }
  return "TooShort";
}

std::array<uint8_t, 32> hmac_sha256(std::span<const uint8_t> key,
                                    std::span<const uint8_t> message) {
  struct hmac_sha256_ctx ctx;
  // Here the message is hashed as it stands, without the length substitution of integrity_over.
  hmac_sha256_set_key(&ctx, key.size(), key.data());
  hmac_sha256_update(&ctx, message.size(), message.data());
  std::array<uint8_t, 32> digest{};
  hmac_sha256_digest(&ctx, digest.size(), digest.data());
  return digest;
}

std::vector<uint8_t> encode_stun(const StunMessage& message, std::span<const uint8_t> key) {
  const auto* success = std::get_if<BindingSuccess>(&message);
  const TransactionId& transaction_id =
      success ? success->transaction_id : std::get<BindingRequest>(message).transaction_id;
  const size_t mapped_size =
      success ? kAttributeHeaderSize + xor_mapped_value_size(success->mapped) : 0;
  const size_t integrity_at = kHeaderSize + mapped_size;
  const size_t fingerprint_at = integrity_at + kIntegritySize;

  // Zero-filled and already at its final size: 64 bytes for a request, 76 for a success with an
  // IPv4 address, 88 with IPv6. Each part is a multiple of four, so no padding is needed.
  std::vector<uint8_t> out(fingerprint_at + kFingerprintSize);
  write_u16(out.data(), success ? kStunBindingSuccess : kStunBindingRequest);
  write_u32(out.data() + 4, kMagicCookie);
  std::copy(transaction_id.begin(), transaction_id.end(), out.begin() + 8);
  if (success) write_xor_mapped_address(out.data() + kHeaderSize, success->mapped, transaction_id);

  // The view stays valid because `out` is not resized after this.
  const std::span<const uint8_t> bytes{out};
  // The header's length field is still zero here; integrity_over substitutes its own value.
  const auto digest = integrity_over(bytes.first(integrity_at), fingerprint_at, key);
  write_u16(out.data() + integrity_at, kStunMessageIntegritySha256);
  write_u16(out.data() + integrity_at + 2, static_cast<uint16_t>(digest.size()));
  std::copy(digest.begin(), digest.end(), out.begin() + integrity_at + kAttributeHeaderSize);

  // Computed only once the digest is in place, since the fingerprint covers it.
  const uint32_t fingerprint = fingerprint_over(bytes.first(fingerprint_at), out.size());
  write_u16(out.data() + fingerprint_at, kStunFingerprint);
  write_u16(out.data() + fingerprint_at + 2, 4);
  write_u32(out.data() + fingerprint_at + kAttributeHeaderSize, fingerprint);
  // The final length leaves out the header: 64 - 20 = 44 for a request.
  write_u16(out.data() + 2, static_cast<uint16_t>(out.size() - kHeaderSize));
  return out;
}

StunParsed parse_stun(std::span<const uint8_t> datagram, std::span<const uint8_t> key) {
  if (auto refused = check_header(datagram)) return *refused;
  Header header{read_u16(datagram, 0), {}};
  std::copy_n(datagram.begin() + 8, header.transaction_id.size(), header.transaction_id.begin());

  Attributes found;
  for (size_t offset = kHeaderSize; offset + kAttributeHeaderSize <= datagram.size();) {
    if (auto refused = read_attribute(datagram, offset, key, header, found)) return *refused;
    const size_t length = read_u16(datagram, offset + 2);
    // The value is padded to a multiple of four, so a length of 5 moves the offset by 4 + 8 = 12.
    // Each step is at least four bytes, so the loop ends even on empty values.
    offset += kAttributeHeaderSize + (length + 3) / 4 * 4;
  }
  return message_of(header, found);
}

}  // namespace tavren::protocol
