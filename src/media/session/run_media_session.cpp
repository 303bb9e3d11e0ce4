#include "media/session/run_media_session.hpp"

#include <new>
#include <optional>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "media/session/direct_path_handling.hpp"
#include "media/session/media_session.hpp"
#include "media/session/session_loop.hpp"
#include "media/session/session_opening.hpp"
#include "media/session/session_tasks.hpp"
#include "media/session/wait_at_most.hpp"
#include "protocol/binary/binary.hpp"
#include "quic/on_strand.hpp"

namespace tavren::media {
namespace {

using Message = protocol::MediaHostToClient;

// Decodes and drops: for a session nobody watches.
class DiscardingSink final : public FrameSink {
 public:
  void new_monitor(uint16_t) override {}
  bool decode(uint16_t, MonitorDecoders& decoders, const protocol::EncodedPacket& packet) override {
    return decode_packet(decoders, packet).has_value();
  }
};

LinkStatsHandle link_handle_for(const SessionRecipe& recipe,
                                std::shared_ptr<quic::Connection> connection) {
  LinkStatsHandle handle = attach_connection_stats(recipe.link, std::move(connection));
  if (recipe.tuning.link_figures) handle.read_figures = recipe.tuning.link_figures;
  return handle;
}

Status start_decode_thread(MediaSessionState& s) {
  s.decode_queue = std::make_shared<DecodeQueue>(s.executor);
  auto [feedback_sender, feedback_receiver] = FeedbackQueue::make();
  feedback_receiver.set_notify([wake = s.wake] { wake->notify(); });
  s.feedback.emplace(std::move(feedback_receiver));
  s.frame_sink =
      s.recipe.frame_sink ? std::move(s.recipe.frame_sink) : std::make_unique<DiscardingSink>();
  s.decode_done = std::make_shared<platform::CrossThreadSignal>(s.executor);
  try {
    s.decode_thread = std::thread([queue = s.decode_queue, sink = s.frame_sink.get(),
                                   awaiting = s.awaiting_keyframe, done = s.decode_done,
                                   out_of_memory = s.decode_out_of_memory, wake = s.wake,
                                   sender = std::move(feedback_sender),
                                   opener = std::move(s.recipe.platform_decoders)] {
      if (run_decode_loop(*queue, *sink, *awaiting, sender, opener) == DecodeLoopEnd::OutOfMemory) {
        out_of_memory->store(true);
        wake->notify();
      }
      done->notify();
    });
  } catch (const std::system_error&) {
    return Error("failed to spawn thread");
  }
  s.decode_thread_stop = platform::StopAtShutdown(s.executor, [&s] { s.end_decode_thread(); });
  return Status();
}

void start_datagram_task(MediaSessionState& s) {
  const auto& connection = s.path.datagrams;
  if (!connection || !(s.datagram_video || s.datagram_audio)) return;
  s.datagram_task = spawn_datagram_receiver(s, connection);
}

void start_stream_reader(MediaSessionState& s) {
  s.reader_done = std::make_shared<platform::CrossThreadSignal>(s.executor);
  // The direct path starts readers of its own later.
  spawn_stream_reader(s, s.path.media_stream, s.stream_messages, s.reader_done);
}

// The screens the viewer asked for, of those the host listed; the rest are refused once.
void take_screens(MediaSessionState& s, std::vector<protocol::MonitorInfo> listed, uint16_t asked) {
  const size_t listed_count = listed.size();
  ScreenAdmission screens = admit_screens(std::move(listed), asked);
  if (s.recipe.host_layout) s.recipe.host_layout->replace(screens.admitted);
  log_host_layout(screens.admitted);
  if (!screens.refused.empty()) log_refused_screens(listed_count, screens.admitted.size());
  s.admission.take_screens(std::move(screens));
}

// What the host granted, checked and logged; fails when the grant cannot work.
Status take_grants(MediaSessionState& s, Accepted& accepted, const protocol::Join& join) {
  log_host_build(accepted.build);
  open_direct_path(s, accepted.candidates);
  take_screens(s, std::move(accepted.monitors), join.max_monitors);
  s.host_candidates = accepted.candidates;
  log_ten_bit(join.ten_bit, accepted.ten_bit);
  if ((accepted.datagram_video || accepted.datagram_audio) && !s.path.datagrams) {
    return Error("host chose datagram media but this client has no connection");
  }
  s.datagram_video = accepted.datagram_video;
  s.datagram_audio = accepted.datagram_audio;
  s.reporter.take_datagram_media(accepted.datagram_video, accepted.datagram_audio);
  set_file_transfer_permission(accepted.folder);
  return Status();
}

// Everything after the lanes up to the first turn of the loop.
Status start_media(MediaSessionState& s) {
  if (s.recipe.audio.decoder && s.recipe.audio.sink) {
    s.audio.emplace(s.datagram_audio ? 3 : 1, *s.recipe.audio.decoder, *s.recipe.audio.sink);
  }
  s.tick.start();  // the first tick is the opening itself
  s.statistics.start(s.now());
  s.channel = HostMessageChannel::make(s.executor, s.recipe.tuning.host_channel_bytes,
                                       s.recipe.tuning.host_channel_messages);
  s.channel->set_receiver_wake(s.wake);
  if (s.datagram_video) s.admission.watch_abandoned_frames(s.reporter.link().stats);
  TAVREN_RETURN_IF_ERROR(start_decode_thread(s));
  start_datagram_task(s);
  start_stream_reader(s);
  if (s.recipe.input) s.recipe.input->set_notify([wake = s.wake] { wake->notify(); });
  if (s.recipe.commands) s.recipe.commands->set_notify([wake = s.wake] { wake->notify(); });
  return Status();
}

asio::awaitable<SessionReport> end_session(MediaSessionState& s) {
  // Nothing more is read: a reader waiting for room ends at once instead of holding the
  // end up.
  const size_t channel_peak = s.channel->peak_bytes();
  s.channel->close_receiver();
  if (s.audio) s.audio->flush();
  s.decode_queue->close_sender();
  // The decode thread finishes what is queued; its end is awaited, never blocked on.
  co_await s.decode_done->wait();
  s.decode_thread_stop.forget();
  s.decode_thread.join();
  const protocol::ClientToMediaHost bye{protocol::ClientToMediaHost::Bye{}};
  auto lanes_stopped = stop_session_lanes(s.lanes, s.recipe.tuning.reader_grace);
  co_await std::move(lanes_stopped);
  co_await send_to_host(s, bye);
  (void)s.sending.finish();
  if (s.datagram_task) s.datagram_task->emit(asio::cancellation_type::terminal);
  co_await wait_at_most(*s.reader_done, s.recipe.tuning.reader_grace);
  log_connection_totals("client", s.path.datagrams);
  log_direct_totals(s);

  SessionReport report;
  report.end = s.end.value_or(Lost{});
  report.host_monitors = s.admission.monitors();
  report.host_candidates = s.host_candidates;
  report.monitor_packets = s.admission.monitor_packets();
  report.rungs = s.admission.rungs();
  report.counters = s.admission.counters();
  if (s.audio) {
    report.counters.audio_decoded = s.audio->counters().decoded;
    report.counters.audio_decode_failures = s.audio->counters().decode_failures;
  }
  report.relay_rtt_ms = s.direct.relay_rtts();
  report.echo_rtt_ms = s.echo.rtt_ms();
  report.stream_messages = s.stream_messages->load();
  report.host_channel_peak_bytes = channel_peak;
  report.direct = s.direct.summary();
  s.direct.close();
  co_return report;
}

// What the session started, stopped after it failed at any point; what never started is
// passed over.
asio::awaitable<void> release_after_failure(MediaSessionState& s) {
  if (s.channel) s.channel->close_receiver();
  if (s.decode_queue) s.decode_queue->close_sender();
  if (s.decode_thread.joinable()) {
    co_await s.decode_done->wait();
    s.decode_thread.join();
  }
  auto lanes_stopped = stop_session_lanes(s.lanes, s.recipe.tuning.reader_grace);
  co_await std::move(lanes_stopped);
  (void)s.sending.finish();
  if (s.datagram_task) s.datagram_task->emit(asio::cancellation_type::terminal);
  s.direct.close();
}

Error out_of_memory() {
  return Error("the media session ran out of memory");
}

// The whole session, from the Join to the report.
asio::awaitable<Result<SessionReport>> run_session(MediaSessionState& s) {
  const auto& datagrams = s.path.datagrams;
  const bool takes_datagrams = datagrams && datagrams->max_datagram_size().has_value();
  const protocol::Join join = build_join(s.ticket, s.recipe, s.path, takes_datagrams);
  TAVREN_CO_ASSIGN_OR_RETURN(Accepted accepted, co_await exchange_opening(s.sending, join));
  TAVREN_CO_RETURN_IF_ERROR(take_grants(s, accepted, join));
  auto lanes = start_session_lanes(s, accepted.clipboard);
  co_await std::move(lanes);
  const Status started = start_media(s);
  if (!started.ok()) {
    auto released = release_after_failure(s);
    co_await std::move(released);
    co_return started.error();
  }
  co_await run_session_loop(s);
  auto ending = end_session(s);
  SessionReport report = co_await std::move(ending);
  if (ran_out_of_memory(s)) co_return out_of_memory();
  co_return report;
}

}  // namespace

MediaSessionState::MediaSessionState(asio::any_io_executor executor_, session::MediaPath path_,
                                     JoinTicket ticket_, SessionRecipe recipe_)
    : executor(std::move(executor_)),
      path(std::move(path_)),
      ticket(std::move(ticket_)),
      recipe(std::move(recipe_)),
      sending(path.media_stream),
      wake(std::make_shared<platform::CrossThreadSignal>(executor)),
      tick(executor, wake, recipe.tuning.tick),
      admission(recipe.tuning.now, datagram_counters),
      statistics(datagram_counters),
      reporter(link_handle_for(recipe, path.connection), recipe.tuning.now()),
      direct(executor, ticket.session.value, ticket.media_token, recipe.tuning.punch,
             recipe.tuning.now, recipe.p2p_media, recipe.tuning.round_trip) {}

void MediaSessionState::end_decode_thread() {
  if (!decode_thread.joinable()) return;
  decode_queue->close_sender();
  decode_thread.join();
}

// A session torn down unfinished (its runtime destroyed under it) may still own a running
// decode thread: destroying a joinable thread ends the process.
MediaSessionState::~MediaSessionState() {
  decode_thread_stop.forget();
  end_decode_thread();
}

namespace {

asio::awaitable<Result<SessionReport>> run_on_strand(session::MediaPath path, JoinTicket ticket,
                                                     SessionRecipe recipe) {
  auto executor = co_await asio::this_coro::executor;
  std::unique_ptr<MediaSessionState> session;
  std::optional<Result<SessionReport>> result;
  // Memory running out anywhere in the session ends it with an error, not the process.
  try {
    session = std::make_unique<MediaSessionState>(executor, std::move(path), std::move(ticket),
                                                  std::move(recipe));
    auto running = run_session(*session);
    Result<SessionReport> ran = co_await std::move(running);
    result.emplace(std::move(ran));
  } catch (const std::bad_alloc&) {
    // Released below: a handler cannot await.
  }
  if (result) co_return std::move(*result);
  if (session) {
    auto released = release_after_failure(*session);
    co_await std::move(released);
  }
  co_return out_of_memory();
}

}  // namespace

asio::awaitable<Result<SessionReport>> run_media_session(session::MediaPath path, JoinTicket ticket,
                                                         SessionRecipe recipe) {
  if (recipe.cutoff) recipe.cutoff->watch(path.endpoint, path.connection);
  // Everything that touches the connection (its streams, lanes, datagram task and wake
  // signals) runs on the endpoint's strand, whichever executor started the session.
  auto strand = path.endpoint->strand();
  auto running = quic::on_strand(
      std::move(strand), run_on_strand(std::move(path), std::move(ticket), std::move(recipe)));
  co_return co_await std::move(running);
}

}  // namespace tavren::media
