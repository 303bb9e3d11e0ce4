/*
 * Builds and sends the session's link reports. Each one turns running totals into growth since the
 * report before, samples the connection, judges the link, updates the shared statistics and the
 * log, and finally writes to the host. Reports fall due either on a video packet or on a tick, and
 * one flag keeps a packet's report and the next tick's from both going out.
 */
#include "media/session/link_reporter.hpp"

#include <algorithm>
#include <utility>

#include "media/link/link_report.hpp"

namespace tavren::media {

LinkReporter::LinkReporter(LinkStatsHandle link, SessionClock::time_point started)
    : link_(std::move(link)), state_(started), schedule_(link_.report_every) {}

void LinkReporter::take_datagram_media(bool video, bool audio) {
  datagram_video_ = video;
  datagram_audio_ = audio;
}

std::shared_ptr<quic::Connection> LinkReporter::connection() const {
  return link_.slot ? link_.slot->connection() : nullptr;
}

std::optional<quic::ConnectionStats> LinkReporter::rebind(
    std::shared_ptr<quic::Connection> connection) {
  auto stats = rebind_connection_stats(link_, std::move(connection));
  // Only the report state starts over; the byte and stall totals already seen stay, as they belong
  // to the session and not to the connection.
  state_.reset();
  return stats;
}

bool LinkReporter::on_video_packet() {
  const bool due = schedule_.on_video_packet();
  if (due) tick_report_put_off_ = true;
  return due;
}

bool LinkReporter::tick_report_due() {
  // Asking clears the flag, so call this once per tick. However many packet reports came since the
  // last tick, only one tick is skipped.
  return !std::exchange(tick_report_put_off_, false);
}

asio::awaitable<void> LinkReporter::send(quic::Stream& sending, SessionClock::time_point now,
                                         const LinkReportFigures& figures) {
  // Adds just the growth: a total of 5000 after 3000 adds 2000 to the period.
  if (figures.video_bytes > video_bytes_seen_) {
    state_.add_video_bytes(figures.video_bytes - video_bytes_seen_);
    video_bytes_seen_ = figures.video_bytes;
  }
  // Must come before start_period below, since it reads the bytes and time of the period now
  // ending.
  protocol::LinkReport report = sample_link(link_, sampler_, previous_fec_, datagram_video_,
                                            state_.video_bytes(), state_.since_last_report(now));
  const AudioReception* audio = figures.audio;
  const JitterCounters jitter = audio ? audio->jitter().counters() : JitterCounters{};
  const uint8_t audio_loss = audio_loss_percent(audio_loss_, jitter);
  // The stall total must not go down, as the subtraction is unsigned. A total of 7 after 5 reports
  // 2.
  uint32_t stalls = static_cast<uint32_t>(
      std::min<uint64_t>(figures.decoder_stalls - decoder_stalls_seen_, UINT32_MAX));
  decoder_stalls_seen_ = figures.decoder_stalls;
  std::optional<int64_t> smallest_drift = figures.smallest_drift;
  add_session_figures(report, audio_loss, stalls, smallest_drift);
  if (datagram_audio_ && audio && link_.stats) {
    const uint64_t held = audio->jitter().buffered() * 20;
    link_.stats->update([&](LinkStatsRecord& record) {
      record.audio = AudioFigures{static_cast<uint32_t>(std::min<uint64_t>(held, UINT32_MAX)),
                                  audio_loss, jitter.concealed, jitter.resyncs, jitter.late};
    });
  }
  state_.start_period(now);
  const LinkVerdict verdict = judge_link(state_.classifier, report);
  LinkBurstFigures bursts;
  if (link_.stats) {
    link_.stats->update([&](LinkStatsRecord& record) {
      record.loss_fraction = report.loss;
      record.rate_kbps = report.goodput_kbps;
      record.rtt_ms = report.rtt_ms;
      record.rtt_floor_ms = verdict.rtt_floor_ms;
      record.link_class = stored_link_class(verdict.link_class);
    });
    const FecStats fec = read_link_stats(*link_.stats).fec;
    bursts.shards_missing = fec.shards_missing;
    bursts.burst_max = fec.longest_run;
    if (fec.bursts > 0) {
      bursts.burst_mean = static_cast<double>(fec.burst_total) / static_cast<double>(fec.bursts);
    }
  }
  log_link_report(verdict, report, bursts);
  // Written last, so the shared record and the log already hold this report while the write waits
  // or if it fails.
  co_await write_link_report(sending, report);
}

}  // namespace tavren::media
