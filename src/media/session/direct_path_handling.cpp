#include "media/session/direct_path_handling.hpp"

#include <chrono>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "media/lane_move/move_lanes_to_path.hpp"
#include "media/session/media_session_state.hpp"
#include "media/session/session_tasks.hpp"

namespace tavren::media {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

std::optional<uint64_t> whole_ms(std::optional<milliseconds> delay) {
  if (!delay) return std::nullopt;
  return static_cast<uint64_t>(std::max<int64_t>(0, delay->count()));
}

template <typename Receiver>
void wake_on(Receiver& receiver, const std::shared_ptr<WakeSignal>& wake) {
  receiver.set_notify([wake] { wake->raise(); });
}

// The statistics line counts from the connection media now runs on.
void rebind_link(MediaSessionState& s, std::shared_ptr<quic::Connection> connection) {
  if (auto stats = s.reporter.rebind(std::move(connection))) s.statistics.rebase(*stats);
}

// The input and clipboard lanes follow the media.
asio::awaitable<void> move_session_lanes(MediaSessionState& s,
                                         std::shared_ptr<quic::Connection> connection) {
  std::optional<InputLaneReplacements::Sender> input;
  if (s.lanes.input) input.emplace(s.lanes.input->replacements);
  ClipboardLaneControl* clipboard = s.lanes.clipboard ? &*s.lanes.clipboard : nullptr;
  auto moving = move_lanes_to_path(std::move(connection), std::move(input), clipboard);
  co_await std::move(moving);
}

void log_next_try(const MediaSessionState& s, uint64_t now) {
  if (const auto& due = s.direct.retry.next_redial_ms) {
    TAVREN_LOG_DEBUG(log::kMediaPipelineTarget, "p2p: the direct path will be tried again later",
                     {{"now_ms", now}, {"due_ms", *due}});
  }
}

// A failed try puts the next one further off.
void back_off(MediaSessionState& s) {
  const uint64_t now = direct_path_now_ms(s);
  back_off_direct_retry(s.direct.retry, now);
  log_next_try(s, now);
}

void start_attach(MediaSessionState& s, std::shared_ptr<quic::Connection> connection) {
  s.direct.attach_in_flight = true;
  spawn_lane_attach(s.executor, std::move(connection), s.start.session.value, s.start.media_token,
                    *s.direct.attach_sender);
}

void on_punch_result(MediaSessionState& s, PunchResult result) {
  auto moving = decide_media_path(s.direct.retry, std::move(result.connection), result.rtt_ms,
                                  p2p_media_enabled());
  if (moving) start_attach(s, std::move(moving));
}

void start_direct_readers(MediaSessionState& s, const std::shared_ptr<quic::Connection>& direct,
                          const quic::Stream& lane) {
  if (s.channel->closed()) return;
  spawn_stream_reader(s, lane, s.direct.direct_stream_messages, nullptr);
  if (s.datagram_video || s.datagram_audio) {
    s.direct.extra_tasks.push_back(spawn_datagram_receiver(s, direct));
  }
}

asio::awaitable<void> on_attached(MediaSessionState& s, std::shared_ptr<quic::Connection> direct,
                                  quic::Stream lane) {
  start_direct_readers(s, direct, lane);
  s.direct.retired.push_back(std::exchange(s.sending, std::move(lane)));
  const std::string peer = protocol::to_string(direct->remote_address());
  TAVREN_LOG_INFO(log::kMediaPipelineTarget, "p2p: this session's media moved to the direct path",
                  {{"peer", peer}});
  s.direct.direct = direct;
  s.direct.stream_messages_at_move = s.stream_messages->load();
  rebind_link(s, direct);
  auto lanes = move_session_lanes(s, direct);
  co_await std::move(lanes);
  s.lanes.connection = direct;
  note_direct_attempt(s.direct.retry, direct_path_now_ms(s));
}

asio::awaitable<void> on_attach_outcome(MediaSessionState& s, AttachOutcome outcome) {
  s.direct.attach_in_flight = false;
  if (!outcome.lane.ok()) {
    TAVREN_LOG_INFO(log::kMediaPipelineTarget,
                    "p2p: the host did not take this session's media onto the direct path; it "
                    "stays on the relay",
                    {{"error", outcome.lane.error().full()}});
    back_off(s);
    co_return;
  }
  auto attached = on_attached(s, std::move(outcome.connection), std::move(*outcome.lane));
  co_await std::move(attached);
}

void on_redial_result(MediaSessionState& s, RedialResult result) {
  s.direct.redial_in_flight = false;
  if (!result.connection) {
    back_off(s);
    return;
  }
  const uint64_t now = direct_path_now_ms(s);
  auto moving = take_redialled_connection(s.direct.retry, std::move(result.connection),
                                          result.rtt_ms, p2p_media_enabled(), now);
  if (!moving) {
    log_next_try(s, now);
    return;
  }
  if (const auto& slot = s.direct.punch->direct_connection) auto previous = slot->replace(moving);
  start_attach(s, std::move(moving));
}

asio::awaitable<void> fall_back_to_relay(MediaSessionState& s, const std::string& why) {
  const std::shared_ptr<quic::Connection> direct = std::move(s.direct.direct);
  close_relay_fallback(*direct);
  log_connection_totals("client-direct", direct);
  restore_relay_stream(s.sending, s.direct.retired);
  const auto& handle = s.start.path.datagrams;
  s.lanes.connection = handle;
  // The relay connection carries the media stream whether or not it takes datagrams.
  rebind_link(s, s.start.path.connection);
  note_fallback(s.direct.retry, direct_path_now_ms(s));
  if (handle) {
    auto lanes = move_session_lanes(s, handle);
    co_await std::move(lanes);
  }
  s.echo.forget();
  TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                  "p2p: the direct path failed; this session's media is back on the relay",
                  {{"why", why}, {"peer", protocol::to_string(direct->remote_address())}});
}

bool redial_allowed(const MediaSessionState& s) {
  const DirectPathLoop& d = s.direct;
  return !d.attach_in_flight && !d.redial_in_flight && s.start.path.datagrams && d.punch &&
         d.punch->trial.has_value();
}

void start_redial(MediaSessionState& s) {
  s.direct.redial_in_flight = true;
  RedialInputs inputs;
  inputs.session = s.start.session.value;
  inputs.media_token = s.start.media_token;
  inputs.pairs = s.direct.punch->pairs;
  inputs.trial = s.direct.punch->trial;
  inputs.probe_slot = s.direct.punch->probe_slot;
  inputs.connection = s.start.path.datagrams;
  inputs.results = *s.direct.redial_sender;
  inputs.timing = s.start.tuning.punch;
  spawn_direct_redial(s.executor, std::move(inputs));
}

}  // namespace

void open_direct_path(MediaSessionState& s,
                      const std::vector<protocol::Candidate>& host_candidates) {
  DirectPathLoop& d = s.direct;
  session::DirectPathState state = std::move(s.start.path.direct);
  d.punch.emplace(start_session_punch(s.executor, std::move(state), host_candidates,
                                      s.start.media_token, s.start.tuning.punch));
  d.punch_open = true;
  d.opening_outcomes = session::take_punch_outcome(d.punch->pairs, d.punch->outcome);
  wake_on(d.punch->results, s.wake);
  d.retry = new_retry_state(whole_ms(d.punch->first_redial_delay));
  d.origin = s.now();
  auto [attach_sender, attach_outcomes] = AttachOutcomeQueue::make();
  d.attach_sender.emplace(std::move(attach_sender));
  d.attach_outcomes.emplace(std::move(attach_outcomes));
  wake_on(*d.attach_outcomes, s.wake);
  auto [redial_sender, redial_results] = RedialResultQueue::make();
  d.redial_sender.emplace(std::move(redial_sender));
  d.redial_results.emplace(std::move(redial_results));
  wake_on(*d.redial_results, s.wake);
}

uint64_t direct_path_now_ms(const MediaSessionState& s) {
  const auto since = s.now() - s.direct.origin;
  return static_cast<uint64_t>(std::max<int64_t>(0, duration_cast<milliseconds>(since).count()));
}

asio::awaitable<bool> poll_direct_path(MediaSessionState& s) {
  DirectPathLoop& d = s.direct;
  if (!d.punch) co_return false;
  if (d.punch_open) {
    if (auto result = d.punch->results.try_receive()) {
      on_punch_result(s, std::move(*result));
      co_return true;
    }
    if (d.punch->results.closed()) {
      d.punch_open = false;
      co_return true;
    }
  }
  if (d.attach_in_flight) {
    if (auto outcome = d.attach_outcomes->try_receive()) {
      auto handling = on_attach_outcome(s, std::move(*outcome));
      co_await std::move(handling);
      co_return true;
    }
  }
  if (d.redial_in_flight) {
    if (auto result = d.redial_results->try_receive()) {
      on_redial_result(s, std::move(*result));
      co_return true;
    }
  }
  co_return false;
}

asio::awaitable<void> check_direct_path(MediaSessionState& s) {
  DirectPathLoop& d = s.direct;
  const uint64_t now = direct_path_now_ms(s);
  if (d.direct) {
    if (auto why = describe_direct_silence(d.retry, liveness_of(*d.direct), now)) {
      auto falling = fall_back_to_relay(s, *why);
      co_await std::move(falling);
    }
    co_return;
  }
  if (redial_allowed(s) && take_due_redial(d.retry, now)) start_redial(s);
}

void note_echo_round_trip(MediaSessionState& s, uint32_t rtt_ms) {
  if (s.direct.retry.on_relay()) push_relay_rtt(s.direct.retry, rtt_ms);
}

void log_direct_totals(const MediaSessionState& s) {
  if (!s.direct.retry.on_relay()) log_connection_totals("client-direct", s.lanes.connection);
}

DirectPathSummary direct_path_summary(const MediaSessionState& s) {
  const DirectPathRetryState& retry = s.direct.retry;
  DirectPathSummary summary;
  summary.first_direct_ms = retry.first_move_ms;
  summary.last_direct_ms = retry.last_move_ms;
  summary.direct_time_ms = retry.direct_time_ms;
  if (!retry.on_relay() && retry.last_move_ms) {
    const uint64_t now = direct_path_now_ms(s);
    if (now > *retry.last_move_ms) summary.direct_time_ms += now - *retry.last_move_ms;
  }
  summary.moves = retry.moves;
  summary.fallbacks = retry.fallbacks;
  if (const auto& punch = s.direct.punch) {
    summary.outcomes = session::take_punch_outcome(punch->pairs, punch->outcome);
    if (punch->handshake_report) summary.handshake = punch->handshake_report->copy();
  }
  summary.opening_outcomes = s.direct.opening_outcomes;
  return summary;
}

void close_direct_path(MediaSessionState& s) {
  DirectPathLoop& d = s.direct;
  for (const auto& task : d.extra_tasks)
    task->emit(asio::cancellation_type::terminal);
  d.extra_tasks.clear();
  d.retired.clear();
  if (d.punch) session::close_direct_connection(d.punch->direct_connection);
  d.direct.reset();
}

void log_connection_totals(std::string_view side, const std::shared_ptr<quic::Connection>& c) {
  if (!c) return;
  const quic::ConnectionStats stats = c->stats();
  TAVREN_LOG_INFO(log::kMediaPipelineTarget,
                  "quic: this connection's totals at session end (set udp_rx_datagrams beside "
                  "the relay's pkt_sent for this leg)",
                  {{"side", side},
                   {"remote", protocol::to_string(c->remote_address())},
                   {"udp_rx_datagrams", stats.udp_rx_datagrams},
                   {"udp_rx_ios", stats.udp_rx_ios},
                   {"udp_tx_datagrams", stats.udp_tx_datagrams},
                   {"pkt_sent", stats.packets_sent},
                   {"pkt_lost", stats.packets_lost},
                   {"dgram_frames_rx", stats.datagram_frames_rx},
                   {"dgram_frames_tx", stats.datagram_frames_tx},
                   {"ack_frames_rx", stats.ack_frames_rx}});
}

}  // namespace tavren::media
