#pragma once

#include <cstdint>
#include <functional>

namespace tavren::session {

enum class RoundTripPath : uint8_t { Relay, Direct };

// The round trip the direct path's move takes for one measured on `path`: the measured one,
// unless a test scripts it so that a loaded machine cannot tip the comparison.
using RoundTripReading = std::function<uint32_t(RoundTripPath path, uint32_t measured_ms)>;

inline uint32_t measured_round_trip(RoundTripPath /*path*/, uint32_t measured_ms) {
  return measured_ms;
}

}  // namespace tavren::session
