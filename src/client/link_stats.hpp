#pragma once

#include <cstdint>
#include <optional>

namespace tavren::client {

// The link classifier's verdict; kNoLinkClass before any report.
enum class LinkClass : uint8_t { Unknown = 0, Clean = 1, Congested = 2, Lossy = 3 };
inline constexpr uint8_t kNoLinkClass = 255;

struct LossBurstFigures {
  uint32_t longest_run = 0;
  uint64_t run_total = 0;  // lost packets in all runs
  uint64_t run_count = 0;  // their mean run is run_total / run_count
};

struct AudioFigures {
  uint32_t held_ms = 0;
  uint8_t lost_percent = 0;
  uint64_t concealed = 0;
  uint64_t breaks = 0;
  uint64_t late = 0;
};

// One published copy of the live connection's link statistics.
struct LinkStatsRecord {
  uint8_t link_class = kNoLinkClass;
  float loss_fraction = 0;  // 0 to 1
  uint32_t rtt_ms = 0;
  std::optional<uint32_t> rtt_floor_ms;
  std::optional<LossBurstFigures> burst;
  std::optional<AudioFigures> audio;
};

// Where the session publishes its link statistics; read from the window.
class LinkStatsSource {
 public:
  virtual ~LinkStatsSource() = default;
  // The latest published record, or the empty one.
  virtual LinkStatsRecord read_link_stats() const = 0;
};

}  // namespace tavren::client
