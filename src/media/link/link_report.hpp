#pragma once

// Turning one period's sampled figures into the LinkReport the host receives: the
// session's own figures, the classification, the DEBUG event and the write.

#include <cstdint>
#include <optional>

#include <asio/awaitable.hpp>

#include "media/link/link_classifier.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "quic/stream.hpp"

namespace tavren::media {

// The drift in ms, saturated to the i32 range.
int32_t saturate_drift(int64_t drift_ms);

// Fills the session's fields into a sampled report: the audio loss percent, the decoder
// stalls (taken, leaving 0) and the smallest drift (taken, leaving the cell empty).
void add_session_figures(protocol::LinkReport& report, uint8_t audio_loss_pct,
                         uint32_t& decoder_stalls, std::optional<int64_t>& smallest_drift);

// The classification of one report, with the floor it was judged against.
struct LinkVerdict {
  LinkClass link_class = LinkClass::Unknown;
  std::optional<uint32_t> rtt_floor_ms;
  float inflation = 1.0f;  // RTT over the floor; 1.0 without a floor
};

LinkVerdict judge_link(LinkClassifier& classifier, const protocol::LinkReport& report);

// The class as the link statistics store it: 1 Clean, 2 Congested, 3 Lossy, 255 no class.
uint8_t stored_link_class(LinkClass link_class);

// The datagram burst figures read back from the link statistics for the event.
struct LinkBurstFigures {
  uint64_t shards_missing = 0;
  uint32_t burst_max = 0;
  std::optional<double> burst_mean;  // absent when no burst was counted
};

// DEBUG, target vesk::link, "client: link report".
void log_link_report(const LinkVerdict& verdict, const protocol::LinkReport& report,
                     const LinkBurstFigures& bursts);

// Writes the report as a framed ClientToMediaHost on the media stream. A failed write is
// dropped: a lost media path shows up elsewhere, and the next report goes out as usual.
asio::awaitable<void> write_link_report(quic::Stream& media_stream,
                                        const protocol::LinkReport& report);

}  // namespace tavren::media
