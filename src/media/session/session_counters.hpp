#pragma once

#include <cstdint>

namespace tavren::media {

// The session's tallies, for diagnostics.
struct SessionCounters {
  uint64_t frames_decoded = 0;
  uint64_t rate_drops = 0;
  uint64_t decode_failures = 0;
  uint64_t stall_drops = 0;
  uint64_t late_packets = 0;
  uint64_t stale_packets = 0;
  uint64_t unplaceable_packets = 0;
  uint64_t asked_total = 0;
  uint64_t audio_decoded = 0;
  uint64_t audio_decode_failures = 0;
  uint32_t dec_stalls = 0;  // saturating: times the decode queue was full
  friend bool operator==(const SessionCounters&, const SessionCounters&) = default;
};

}  // namespace tavren::media
