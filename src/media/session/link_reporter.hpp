#pragma once

// The link reports the session sends the host: when they are due, what they measure, and
// the shared record the window reads them from.

#include <cstdint>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "media/audio/audio_reception.hpp"
#include "media/link/link_report_state.hpp"
#include "media/session/link_sampling.hpp"
#include "media/session/link_stats_handle.hpp"
#include "media/session/video_admission.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"

namespace tavren::media {

// What a report carries of the session's own figures.
struct LinkReportFigures {
  // Totals since the session started; a report counts their growth.
  uint64_t video_bytes = 0;
  uint64_t decoder_stalls = 0;
  std::optional<int64_t> smallest_drift;  // since the previous report
  const AudioReception* audio = nullptr;
};

// Threads: the session's strand alone; the record it writes is shared under its own lock.
class LinkReporter {
 public:
  LinkReporter(LinkStatsHandle link, SessionClock::time_point started);

  // The shared record the window reads; none when the session keeps no statistics.
  const std::shared_ptr<LinkStats>& stats() const { return link_.stats; }
  // The connection media runs on, when there is one.
  std::shared_ptr<quic::Connection> connection() const;
  // What the host chose to send by datagram.
  void take_datagram_media(bool video, bool audio);
  // Media moved: the figures come from the new connection, and the link is judged afresh.
  std::optional<quic::ConnectionStats> rebind(std::shared_ptr<quic::Connection> connection);

  // A video packet reached the decode queue: whether a report is due for it. Such a report
  // puts the next tick's own report off; the tick itself keeps its pace, since echoes,
  // keyframe asks and the direct path hang on it.
  bool on_video_packet();
  bool tick_report_due();

  asio::awaitable<void> send(quic::Stream& sending, SessionClock::time_point now,
                             const LinkReportFigures& figures);

 private:
  LinkStatsHandle link_;
  LinkReportState state_;
  LinkReportSchedule schedule_;
  LinkSampler sampler_;
  FecStats previous_fec_;
  AudioLossWindow audio_loss_;
  uint64_t video_bytes_seen_ = 0;
  uint64_t decoder_stalls_seen_ = 0;
  bool datagram_video_ = false;
  bool datagram_audio_ = false;
  bool tick_report_put_off_ = false;
};

}  // namespace tavren::media
