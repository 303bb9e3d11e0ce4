/*
 * Steers a session's media between the relay and a direct connection. open() comes first and
 * starts the punch; poll() then takes results from the punch, attach and redial queues, and
 * check() runs on each tick. A usable connection leads to an attach, an accepted attach is handed
 * to the session, and the session confirms with moved_to(). When check() gives a reason to leave,
 * the session calls fall_back(), after which redials become due. The retry state ties these steps
 * together, so they must run on one strand.
 */
#include "session/direct_path/direct_path.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "session/connection_totals.hpp"

namespace tavren::session {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// A missing delay stays missing, so new_retry_state() can put in its default. A negative one
// becomes 0 instead of wrapping to a huge unsigned value.
std::optional<uint64_t> whole_ms(std::optional<milliseconds> delay) {
  if (!delay) return std::nullopt;
  return static_cast<uint64_t>(std::max<int64_t>(0, delay->count()));
}

template <typename Receiver>
void wake_on(Receiver& receiver, const std::shared_ptr<platform::CrossThreadSignal>& wake) {
  // The callback holds its own reference to the signal, which keeps it alive for as long as the
  // queue keeps the callback.
  receiver.set_notify([wake] { wake->notify(); });
}

}  // namespace

DirectPath::DirectPath(asio::any_io_executor executor, std::string session, std::string media_token,
                       PunchTiming timing, platform::MonotonicNow now, bool p2p_media,
                       RoundTripReading round_trip)
    : executor_(std::move(executor)),
      session_(std::move(session)),
      media_token_(std::move(media_token)),
      timing_(timing),
      now_(std::move(now)),
      p2p_media_(p2p_media),
      round_trip_(std::move(round_trip)) {}

void DirectPath::open(DirectPathState state,
                      const std::vector<protocol::Candidate>& host_candidates,
                      std::shared_ptr<quic::Connection> relay,
                      const std::shared_ptr<platform::CrossThreadSignal>& wake) {
  relay_ = std::move(relay);
  punch_.emplace(
      start_session_punch(executor_, std::move(state), host_candidates, media_token_, timing_));
  punch_open_ = true;
  // Kept from the opening so that summary() can show it beside the outcomes read at the end.
  opening_outcomes_ = take_punch_outcome(punch_->pairs, punch_->outcome);
  wake_on(punch_->results, wake);
  retry_ = new_retry_state(whole_ms(punch_->first_redial_delay));
  // Times in `retry_` count from here, so this must be set before the first use of now_ms().
  origin_ = now_();
  auto [attach_sender, attach_outcomes] = AttachOutcomeQueue::make();
  attach_sender_.emplace(std::move(attach_sender));
  attach_outcomes_.emplace(std::move(attach_outcomes));
  wake_on(*attach_outcomes_, wake);
  auto [redial_sender, redial_results] = RedialResultQueue::make();
  redial_sender_.emplace(std::move(redial_sender));
  redial_results_.emplace(std::move(redial_results));
  wake_on(*redial_results_, wake);
}

// Milliseconds since the retry bookkeeping began, on the session's clock.
uint64_t DirectPath::now_ms() const {
  const auto since = now_() - origin_;
  return static_cast<uint64_t>(std::max<int64_t>(0, duration_cast<milliseconds>(since).count()));
}

void DirectPath::log_next_try(uint64_t now) const {
  if (const auto& due = retry_.next_redial_ms) {
    TAVREN_LOG_DEBUG(log::kMediaPipelineTarget, "p2p: the direct path will be tried again later",
                     {{"now_ms", now}, {"due_ms", *due}});
  }
}

// A failed try puts the next one further off.
void DirectPath::back_off() {
  // Until media has moved once, back_off_direct_retry() changes nothing, so a failed first attach
  // does not schedule a redial.
  const uint64_t now = now_ms();
  back_off_direct_retry(retry_, now);
  log_next_try(now);
}

void DirectPath::start_attach(std::shared_ptr<quic::Connection> connection) {
  // Stays set until poll() takes the outcome. Meanwhile it blocks redials, and without it poll()
  // would not read the attach queue.
  attach_in_flight_ = true;
  spawn_lane_attach(executor_, std::move(connection), session_, media_token_, *attach_sender_);
}

void DirectPath::on_punch_result(PunchResult result) {
  const uint32_t rtt_ms = round_trip_(RoundTripPath::Direct, result.rtt_ms);
  // Null means media stays on the relay. Unlike a redialled connection that is turned down, this
  // one is not closed here.
  auto moving = decide_media_path(retry_, std::move(result.connection), rtt_ms, p2p_media_);
  if (moving) start_attach(std::move(moving));
}

void DirectPath::on_redial_result(RedialResult result) {
  redial_in_flight_ = false;
  // No connection means the redial failed, so the next one waits longer.
  if (!result.connection) {
    back_off();
    return;
  }
  const uint64_t now = now_ms();
  const uint32_t rtt_ms = round_trip_(RoundTripPath::Direct, result.rtt_ms);
  auto moving =
      take_redialled_connection(retry_, std::move(result.connection), rtt_ms, p2p_media_, now);
  // take_redialled_connection() has already closed the connection and backed off. Calling
  // back_off() here as well would double the delay twice for one try.
  if (!moving) {
    log_next_try(now);
    return;
  }
  // close() ends whatever this slot holds, so the new connection has to go in. This must come
  // before the next line, which moves `moving` away.
  if (const auto& slot = punch_->direct_connection) auto previous = slot->replace(moving);
  start_attach(std::move(moving));
}

// Handles at most one result per call, so when `handled` is true another may still be waiting.
// Before open() it returns an empty Polled.
DirectPath::Polled DirectPath::poll() {
  Polled polled;
  if (!punch_) return polled;
  if (punch_open_) {
    if (auto result = punch_->results.try_receive()) {
      on_punch_result(std::move(*result));
      polled.handled = true;
      return polled;
    }
    // Tested only after try_receive() came back empty, so a result queued before the close is
    // still handled. The close itself is reported once, and the queue is not read again.
    if (punch_->results.closed()) {
      punch_open_ = false;
      polled.handled = true;
      return polled;
    }
  }
  if (attach_in_flight_) {
    if (auto outcome = attach_outcomes_->try_receive()) {
      attach_in_flight_ = false;
      polled.handled = true;
      if (!outcome->lane.ok()) {
        TAVREN_LOG_INFO(log::kMediaPipelineTarget,
                        "p2p: the host did not take this session's media onto the direct path; "
                        "it stays on the relay",
                        {{"error", outcome->lane.error().full()}});
        back_off();
        return polled;
      }
      // This does not count as a move yet: the retry state changes only when the session calls
      // moved_to().
      polled.attached = DirectAttach{std::move(outcome->connection), std::move(*outcome->lane)};
      return polled;
    }
  }
  if (redial_in_flight_) {
    if (auto result = redial_results_->try_receive()) {
      on_redial_result(std::move(*result));
      polled.handled = true;
    }
  }
  return polled;
}

void DirectPath::moved_to(std::shared_ptr<quic::Connection> direct, quic::Stream retired,
                          uint64_t stream_messages) {
  // fall_back() restores from the front of this queue, so the relay's sending side has to be the
  // oldest entry.
  retired_.push_back(std::move(retired));
  direct_ = std::move(direct);
  stream_messages_at_move_ = stream_messages;
  note_direct_attempt(retry_, now_ms());
}

// A redial reuses the pairs and trial of the punch and goes out over the relay, so all of these
// must exist. Attach and redial exclude each other, which leaves one try at a time.
bool DirectPath::redial_allowed() const {
  return !attach_in_flight_ && !redial_in_flight_ && relay_ && punch_ && punch_->trial.has_value();
}

// The flag stays set until poll() takes the result. The sender is copied, not moved, because later
// redials need it again.
void DirectPath::start_redial() {
  redial_in_flight_ = true;
  RedialInputs inputs;
  inputs.session = session_;
  inputs.media_token = media_token_;
  inputs.pairs = punch_->pairs;
  inputs.trial = punch_->trial;
  inputs.probe_slot = punch_->probe_slot;
  inputs.connection = relay_;
  inputs.results = *redial_sender_;
  inputs.timing = timing_;
  spawn_direct_redial(executor_, std::move(inputs));
}

std::optional<std::string> DirectPath::check() {
  const uint64_t now = now_ms();
  // While media runs on the direct connection only its silence matters, and no redial is
  // considered.
  if (direct_) return describe_direct_silence(retry_, liveness_of(*direct_), now);
  // The order matters: take_due_redial() clears the due time, so asking it while another try is
  // running would lose that redial.
  if (redial_allowed() && take_due_redial(retry_, now)) start_redial();
  return std::nullopt;
}

// Call only after moved_to() and before another fall_back(), as `direct_` is dereferenced. Moving
// it out is also what lets check() go back to redialling.
std::shared_ptr<quic::Connection> DirectPath::fall_back(quic::Stream& sending) {
  std::shared_ptr<quic::Connection> direct = std::move(direct_);
  close_relay_fallback(*direct);
  log_connection_totals("client-direct", direct);
  restore_relay_stream(sending, retired_);
  note_fallback(retry_, now_ms());
  return direct;
}

void DirectPath::note_echo_round_trip(uint32_t rtt_ms) {
  if (retry_.on_relay()) push_relay_rtt(retry_, round_trip_(RoundTripPath::Relay, rtt_ms));
}

std::vector<uint32_t> DirectPath::relay_rtts() const {
  return {retry_.relayed_rtts.begin(), retry_.relayed_rtts.end()};
}

void DirectPath::keep_task(std::shared_ptr<asio::cancellation_signal> task) {
  extra_tasks_.push_back(std::move(task));
}

DirectPathSummary DirectPath::summary() const {
  DirectPathSummary summary;
  summary.first_direct_ms = retry_.first_move_ms;
  summary.last_direct_ms = retry_.last_move_ms;
  summary.direct_time_ms = retry_.direct_time_ms;
  // note_fallback() adds a stretch of direct time only when it ends, so one still running is added
  // here. With a last move at 10000 and now at 14000, the total grows by 4000 ms.
  if (!retry_.on_relay() && retry_.last_move_ms) {
    const uint64_t now = now_ms();
    if (now > *retry_.last_move_ms) summary.direct_time_ms += now - *retry_.last_move_ms;
  }
  summary.moves = retry_.moves;
  summary.fallbacks = retry_.fallbacks;
  if (punch_) {
    summary.outcomes = take_punch_outcome(punch_->pairs, punch_->outcome);
    if (punch_->handshake_report) summary.handshake = punch_->handshake_report->copy();
  }
  summary.opening_outcomes = opening_outcomes_;
  return summary;
}

void DirectPath::close() {
  // The tasks are told to stop before the streams and the connection are released.
  for (const auto& task : extra_tasks_)
    task->emit(asio::cancellation_type::terminal);
  extra_tasks_.clear();
  retired_.clear();
  if (punch_) close_direct_connection(punch_->direct_connection);
  direct_.reset();
}

}  // namespace tavren::session
