#pragma once

// Turning the raw statistics of one report period into the figures of a LinkReport.

#include <array>
#include <chrono>
#include <cstdint>
#include <utility>

#include "media/audio/jitter_buffer.hpp"
#include "media/datagram/fec_stats.hpp"
#include "media/session/link_stats_handle.hpp"
#include "protocol/media/media_host_messages.hpp"

namespace tavren::media {

struct LinkSampler {
  ConnectionFigures previous;
  uint64_t window_bytes = 0;
  std::chrono::nanoseconds window_time{0};
  uint32_t last_rate_kbps = 0;
};

// Fills loss, both rates, the RTT, the burst report (datagram video only), the byte count
// and the interval; the session's own figures are left for the caller.
protocol::LinkReport sample_link(LinkStatsHandle& handle, LinkSampler& sampler,
                                 FecStats& previous_fec, bool datagram_video,
                                 uint64_t payload_bytes, std::chrono::nanoseconds since_last);

// Audio lost over the last eight reports.
struct AudioLossWindow {
  std::array<std::pair<uint64_t, uint64_t>, 8> slots{};  // (lost, total)
  size_t next = 0;
  uint64_t inserted = 0;
  uint64_t concealed = 0;
};

// Percent 0 to 100, rounded up.
uint8_t audio_loss_percent(AudioLossWindow& window, const JitterCounters& counters);

}  // namespace tavren::media
