#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "quic/congestion/congestion_controller.hpp"

namespace tavren::quic::cc {

inline uint64_t sat_add(uint64_t a, uint64_t b) {
  const uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

inline uint64_t sat_sub(uint64_t a, uint64_t b) {
  return a > b ? a - b : 0;
}

inline uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
    return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// Cuts off the fraction; negative and NaN give 0, 2^64 and above the largest count.
inline uint64_t to_count(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

// Zero when `later` is not later.
inline Duration elapsed(Instant earlier, Instant later) {
  return later > earlier ? later - earlier : Duration{0};
}

inline double seconds(Duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace tavren::quic::cc
