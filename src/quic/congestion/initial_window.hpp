#pragma once

#include <algorithm>
#include <cstdint>

namespace tavren::quic {

// RFC 9002's initial window: min(10 * mtu, max(2 * mtu, 14720)).
constexpr uint64_t initial_window_formula(uint64_t mtu) {
  const uint64_t m = std::max<uint64_t>(mtu, 1);
  return std::min<uint64_t>(10 * m, std::max<uint64_t>(2 * m, 14'720));
}

// The initial window BBR is meant to start with inside this system.
inline constexpr uint64_t kBbrInitialWindow = 240'000;

}  // namespace tavren::quic
