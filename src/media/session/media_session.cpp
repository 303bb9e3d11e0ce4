/*
 * Carries one media session from its opening exchange to its report. run() sends the Join, applies
 * what the host granted, starts the lanes and then the media parts, hands over to the loop and
 * winds down through end(); when start_media() fails it takes release_after_failure() instead. The
 * parts share wake_, which turns the loop, and the recipe, whose clipboard, frame sink and
 * decoders are moved out as they start, so a session can run only once. Both ways down close the
 * channel first, finish decoding before stopping the lanes, and close the direct path last.
 */
#include "media/session/media_session.hpp"

#include <utility>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "session/connection_totals.hpp"

namespace tavren::media {
namespace {

LinkStatsHandle link_handle_for(const SessionRecipe& recipe,
                                std::shared_ptr<quic::Connection> connection) {
  LinkStatsHandle handle = attach_connection_stats(recipe.link, std::move(connection));
  // Only the reader is replaced; the rest of the handle stays as attach_connection_stats made it.
  if (recipe.tuning.link_figures) handle.read_figures = recipe.tuning.link_figures;
  return handle;
}

}  // namespace

Error session_out_of_memory() {
  return Error("the media session ran out of memory");
}

// The parameters are moved into path_, ticket_ and recipe_ first, so the later initializers read
// the members. They run in the order the header declares them: wake_ has to stay ahead of the
// parts that take it, and feeds_ ahead of admission_ and statistics_, which take its datagram
// counters.
MediaSession::MediaSession(asio::any_io_executor executor, session::MediaPath path,
                           JoinTicket ticket, SessionRecipe recipe)
    : executor_(std::move(executor)),
      path_(std::move(path)),
      ticket_(std::move(ticket)),
      recipe_(std::move(recipe)),
      sending_(path_.media_stream),
      wake_(std::make_shared<platform::CrossThreadSignal>(executor_)),
      tick_(executor_, wake_, recipe_.tuning.tick),
      feeds_(executor_, recipe_.arrivals, recipe_.tuning.now),
      lanes_(executor_, wake_, recipe_.tuning.clipboard_poll, recipe_.tuning.typing_reply_wait),
      admission_(recipe_.tuning.now, feeds_.datagram_counters(), recipe_.tuning.decode_stall_limit),
      statistics_(feeds_.datagram_counters()),
      reporter_(link_handle_for(recipe_, path_.connection), recipe_.tuning.now()),
      direct_(executor_, ticket_.session.value, ticket_.media_token, recipe_.tuning.punch,
              recipe_.tuning.now, recipe_.p2p_media, recipe_.tuning.round_trip),
      decode_(executor_, wake_) {}

asio::awaitable<Result<SessionReport>> MediaSession::run() {
  const auto& datagrams = path_.datagrams;
  // A datagram handle alone is not enough; it must also report a maximum size.
  const bool takes_datagrams = datagrams && datagrams->max_datagram_size().has_value();
  const protocol::Join join = build_join(ticket_, recipe_, path_, takes_datagrams);
  TAVREN_CO_ASSIGN_OR_RETURN(Accepted accepted, co_await exchange_opening(sending_, join));
  TAVREN_CO_RETURN_IF_ERROR(take_grants(accepted, join));
  // The clipboard leaves the recipe here, but the input stays, because start_media() still sets
  // its notification.
  auto lanes = lanes_.start(path_.datagrams, std::move(recipe_.clipboard), accepted.clipboard,
                            recipe_.input);
  co_await std::move(lanes);
  const Status started = start_media();
  if (!started.ok()) {
    auto released = release_after_failure();
    co_await std::move(released);
    co_return started.error();
  }
  co_await run_loop();
  auto ending = end();
  SessionReport report = co_await std::move(ending);
  // Looked at only after end(), so that everything is stopped before the report is dropped for the
  // error.
  if (ran_out_of_memory()) co_return session_out_of_memory();
  co_return report;
}

// The screens the viewer asked for, of those the host listed; the rest are refused once.
void MediaSession::take_screens(std::vector<protocol::MonitorInfo> listed, uint16_t asked) {
  // Counted before the move, for the log line about refused screens.
  const size_t listed_count = listed.size();
  ScreenAdmission screens = admit_screens(std::move(listed), asked);
  if (recipe_.host_layout) recipe_.host_layout->replace(screens.admitted);
  log_host_layout(screens.admitted);
  if (!screens.refused.empty()) log_refused_screens(listed_count, screens.admitted.size());
  admission_.take_screens(std::move(screens));
}

// What the host granted, checked and logged; fails when the grant cannot work.
Status MediaSession::take_grants(Accepted& accepted, const protocol::Join& join) {
  log_host_build(accepted.build);
  open_direct_path(accepted.candidates);
  take_screens(std::move(accepted.monitors), join.max_monitors);
  host_candidates_ = accepted.candidates;
  log_ten_bit(join.ten_bit, accepted.ten_bit);
  // Checked while the session can still fail with an error, before any lane or feed starts.
  if ((accepted.datagram_video || accepted.datagram_audio) && !path_.datagrams) {
    return Error("host chose datagram media but this client has no connection");
  }
  datagram_video_ = accepted.datagram_video;
  datagram_audio_ = accepted.datagram_audio;
  reporter_.take_datagram_media(accepted.datagram_video, accepted.datagram_audio);
  set_file_transfer_permission(accepted.folder);
  return Status();
}

// Everything after the lanes up to the first turn of the loop.
Status MediaSession::start_media() {
  // Without both a decoder and a sink audio_ stays empty, and end() and report() pass over it.
  if (recipe_.audio.decoder && recipe_.audio.sink) {
    audio_.emplace(datagram_audio_ ? 3 : 1, *recipe_.audio.decoder, *recipe_.audio.sink);
  }
  tick_.start();  // the first tick is the opening itself
  statistics_.start(now());
  channel_ = HostMessageChannel::make(executor_, recipe_.tuning.host_channel_bytes,
                                      recipe_.tuning.host_channel_messages);
  // Set before a feed can fill the channel, so that its first message already wakes the loop.
  channel_->set_receiver_wake(wake_);
  if (recipe_.tuning.host_channel_observer) recipe_.tuning.host_channel_observer(channel_);
  if (datagram_video_) admission_.watch_abandoned_frames(reporter_.stats());
  // A failure here returns before any feed is started.
  TAVREN_RETURN_IF_ERROR(
      decode_.start(std::move(recipe_.frame_sink), std::move(recipe_.platform_decoders)));
  if (path_.datagrams && (datagram_video_ || datagram_audio_)) {
    feeds_.receive_relay_datagrams(path_.datagrams, *channel_, reporter_.stats());
  }
  // The direct path starts readers of its own later.
  feeds_.read_first_stream(path_.media_stream, *channel_);
  // The callbacks hold the signal and not the session, so a late notification still finds it
  // alive.
  if (recipe_.input) recipe_.input->set_notify([wake = wake_] { wake->notify(); });
  if (recipe_.commands) recipe_.commands->set_notify([wake = wake_] { wake->notify(); });
  return Status();
}

asio::awaitable<SessionReport> MediaSession::end() {
  // Nothing more is read: a reader waiting for room ends at once instead of holding the
  // end up.
  const size_t channel_peak = channel_->peak_bytes();
  channel_->close_receiver();
  if (audio_) audio_->flush();
  auto decoded = decode_.finish();
  co_await std::move(decoded);
  const protocol::ClientToMediaHost bye{protocol::ClientToMediaHost::Bye{}};
  auto lanes_stopped = lanes_.stop(recipe_.tuning.reader_grace);
  co_await std::move(lanes_stopped);
  // Has to precede finish(), which ends the sending side. The result is ignored: the rest of the
  // end is the same on a lost path.
  co_await send_to_host(bye);
  (void)sending_.finish();
  feeds_.stop_datagrams();
  auto reader_ended = feeds_.wait_first_reader(recipe_.tuning.reader_grace);
  co_await std::move(reader_ended);
  session::log_connection_totals("client", path_.datagrams);
  log_direct_totals();
  // Taken after the wait for the first reader, whose messages it counts, and before direct_ is
  // closed, since it reads its summary.
  SessionReport ended = report(channel_peak);
  direct_.close();
  co_return ended;
}

SessionReport MediaSession::report(size_t channel_peak) {
  SessionReport report;
  // A loop that ended without setting end_ is reported as a lost path.
  report.end = end_.value_or(Lost{});
  report.host_monitors = admission_.monitors();
  report.host_candidates = host_candidates_;
  report.monitor_packets = admission_.monitor_packets();
  report.rungs = admission_.rungs();
  report.counters = admission_.counters();
  // Audio keeps tallies of its own, which are copied over the ones from admission_.
  if (audio_) {
    report.counters.audio_decoded = audio_->counters().decoded;
    report.counters.audio_decode_failures = audio_->counters().decode_failures;
  }
  report.relay_rtt_ms = direct_.relay_rtts();
  report.echo_rtt_ms = echo_.rtt_ms();
  report.stream_messages = feeds_.first_stream_messages();
  report.host_channel_peak_bytes = channel_peak;
  report.direct = direct_.summary();
  return report;
}

// Unlike end(), this sends no Bye, leaves audio unflushed, does not wait for the first reader and
// makes no report.
asio::awaitable<void> MediaSession::release_after_failure() {
  // Still null when the failure came before start_media() made the channel.
  if (channel_) channel_->close_receiver();
  auto decoded = decode_.finish();
  co_await std::move(decoded);
  auto lanes_stopped = lanes_.stop(recipe_.tuning.reader_grace);
  co_await std::move(lanes_stopped);
  (void)sending_.finish();
  feeds_.stop_datagrams();
  direct_.close();
}

}  // namespace tavren::media
