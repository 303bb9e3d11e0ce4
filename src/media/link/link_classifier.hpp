#pragma once

// Classifies the link from each report's loss and round-trip time. The RTT floor is the
// smallest RTT of the last complete window of 50 samples, lowered at once by any smaller
// sample since; an RTT well above it means queues are building (congestion) rather than
// packets being lost on the way.

#include <cstdint>
#include <limits>
#include <optional>

#include "protocol/media/media_host_messages.hpp"

namespace tavren::media {

using protocol::LinkClass;

struct LinkClassifier {
  static constexpr uint32_t kUnset = std::numeric_limits<uint32_t>::max();
  static constexpr uint32_t kWindow = 50;

  uint32_t floor = kUnset;       // ms
  uint32_t window_min = kUnset;  // ms
  uint32_t samples = 0;          // reports classified, saturating
  uint32_t window_count = 0;     // RTT samples in the current window, saturating

  std::optional<uint32_t> rtt_floor() const {
    return floor == kUnset ? std::nullopt : std::optional(floor);
  }
};

// Loss at or below this is clean, whatever the RTT.
inline constexpr float kCleanLoss = 0.005f;
// RTT over the floor from which a lossy link counts as congested.
inline constexpr float kCongestedInflation = 1.25f;

LinkClass classify_link(LinkClassifier& classifier, float loss, uint32_t rtt_ms);
void reset_link_classifier(LinkClassifier& classifier);

}  // namespace tavren::media
