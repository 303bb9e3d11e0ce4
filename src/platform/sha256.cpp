/*
 * Computes SHA-256 digests in one pass with Nettle and spells bytes as hexadecimal text.
 */
#include "platform/sha256.hpp"

#include <nettle/sha2.h>

namespace tavren::platform {

Sha256Digest sha256(std::span<const uint8_t> bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), bytes.data());
  Sha256Digest digest;
  sha256_digest(&ctx, digest.size(), digest.data());
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  // Only the pointer type changes; the bytes are hashed as they are.
  return sha256(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string lower_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    // The high four bits go first: 0x3f gives index 3, then 15, so "3f".
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
  return out;
}

}  // namespace tavren::platform
