/*
 * Tracks the lowest recent RTT and sorts a report into a class by its loss first, then by its RTT
 * against that floor.
 */
#include "media/link/link_classifier.hpp"

#include <algorithm>

namespace tavren::media {
namespace {

uint32_t saturating_increment(uint32_t value) {
  return value == std::numeric_limits<uint32_t>::max() ? value : value + 1;
}

}  // namespace

LinkClass classify_link(LinkClassifier& c, float loss, uint32_t rtt_ms) {
  if (rtt_ms != 0) {
    c.floor = std::min(c.floor, rtt_ms);
    c.window_min = std::min(c.window_min, rtt_ms);
    c.window_count = saturating_increment(c.window_count);
    if (c.window_count >= LinkClassifier::kWindow) {
      // Lets the floor rise too: after a window whose smallest RTT is 47, a floor of 30 becomes
      // 47.
      c.floor = c.window_min;
      c.window_min = LinkClassifier::kUnset;
      c.window_count = 0;
    }
  }
  c.samples = saturating_increment(c.samples);
  if (c.samples < 2) return LinkClass::Unknown;
  if (loss <= kCleanLoss) return LinkClass::Clean;
  // 50 over a floor of 40 is 1.25 and counts as congested; an RTT of 0 ends up Lossy.
  if (c.floor != LinkClassifier::kUnset && c.floor != 0 &&
      static_cast<float>(rtt_ms) / static_cast<float>(c.floor) >= kCongestedInflation) {
    return LinkClass::Congested;
  }
  return LinkClass::Lossy;
}

void reset_link_classifier(LinkClassifier& classifier) {
  classifier = LinkClassifier{};
}

}  // namespace tavren::media
