/*
 * Compares the fixed parts of a datagram's header, stopping at the first mismatch.
 */
#include "quic/stun_split.hpp"

namespace tavren::quic {
namespace {

constexpr size_t kStunHeader = 20;
constexpr uint8_t kCookie[4] = {0x21, 0x12, 0xa4, 0x42};

}  // namespace

bool is_stun_datagram(std::span<const uint8_t> datagram) {
  // The size check comes first because it makes the indexing below valid.
  if (datagram.size() < kStunHeader || datagram[0] >= 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (datagram[4 + i] != kCookie[i]) return false;
  }
  // Excludes the header: bytes 0x01 0x02 give 258, so 278 in all.
  const size_t length = (size_t{datagram[2]} << 8) | datagram[3];
  return length + kStunHeader == datagram.size();
}

}  // namespace tavren::quic
