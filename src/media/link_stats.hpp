#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "media/datagram/fec_stats.hpp"
#include "media/decode/statistics_rings.hpp"
#include "platform/mutex.hpp"
#include "protocol/media/media_host_messages.hpp"

namespace tavren::media {

// The link classifier's verdict; kNoLinkClass before any report.
using protocol::LinkClass;
inline constexpr uint8_t kNoLinkClass = 255;

struct AudioFigures {
  uint32_t held_ms = 0;
  uint8_t lost_percent = 0;
  uint64_t concealed = 0;
  uint64_t resyncs = 0;
  uint64_t late = 0;
  friend bool operator==(const AudioFigures&, const AudioFigures&) = default;
};

// One copy of the shared link statistics; the empty record has no class and every figure 0.
struct LinkStatsRecord {
  std::optional<AudioFigures> audio;
  float loss_fraction = 0;  // 0 to 1
  uint32_t rate_kbps = 0;
  uint32_t rtt_ms = 0;
  std::optional<uint32_t> rtt_floor_ms;
  uint8_t link_class = kNoLinkClass;
  FecStats fec;
  uint32_t longest_run_since_report = 0;
  friend bool operator==(const LinkStatsRecord&, const LinkStatsRecord&) = default;
};

// The record the session, its receive tasks and the window share; every access takes the
// lock once.
class LinkStats {
 public:
  LinkStatsRecord read() const {
    platform::MutexLock lock(mutex_);
    return record_;
  }
  template <typename Change>
  void update(Change change) {
    platform::MutexLock lock(mutex_);
    change(record_);
  }

 private:
  mutable platform::Mutex mutex_;
  LinkStatsRecord record_ TAVREN_GUARDED_BY(mutex_);
};

inline LinkStatsRecord read_link_stats(const LinkStats& stats) {
  return stats.read();
}

// A copy of the link statistics published on `rings`; nothing while no session published any.
inline std::optional<LinkStatsRecord> read_link_stats(const StatisticsRings& rings) {
  return rings.link_slot().inspect(
      [](const std::shared_ptr<const LinkStats>& stats) -> std::optional<LinkStatsRecord> {
        if (!stats) return std::nullopt;
        return stats->read();
      });
}

// Replaces the FEC totals and raises the longest run since the last report.
inline void record_fec_stats(LinkStats& stats, const FecStats& fec, uint32_t run) {
  stats.update([&](LinkStatsRecord& record) {
    record.fec = fec;
    if (run > record.longest_run_since_report) record.longest_run_since_report = run;
  });
}

// Takes the longest run since the last report, leaving 0.
inline uint32_t take_longest_run(LinkStats& stats) {
  uint32_t run = 0;
  stats.update([&](LinkStatsRecord& record) {
    run = record.longest_run_since_report;
    record.longest_run_since_report = 0;
  });
  return run;
}

}  // namespace tavren::media
