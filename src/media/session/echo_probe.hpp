#pragma once

// The echoes the session sends on its ticks to measure the round trip to the host.

#include <chrono>
#include <cstdint>
#include <optional>

#include "media/session/video_admission.hpp"

namespace tavren::media {

inline constexpr std::chrono::seconds kEchoPatience{5};

class EchoProbe {
 public:
  // The token of the next echo, unless one is still out within its patience.
  std::optional<uint64_t> due(SessionClock::time_point now);
  void sent(uint64_t token, SessionClock::time_point now);
  // The reply's round trip in milliseconds; nothing for a reply to no echo or an old one.
  std::optional<uint32_t> on_reply(uint64_t token, SessionClock::time_point now);
  // Media moved back to the relay: an echo sent on the old path is no longer awaited.
  void forget() { outstanding_.reset(); }
  uint32_t rtt_ms() const { return rtt_ms_; }

 private:
  struct Outstanding {
    uint64_t token = 0;
    SessionClock::time_point sent;
  };
  uint64_t last_token_ = 0;
  std::optional<Outstanding> outstanding_;
  uint32_t rtt_ms_ = 0;
};

}  // namespace tavren::media
