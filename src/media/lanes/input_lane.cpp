/*
 * Sends input events to the host on their own stream and holds them back while there is none.
 * run_input_lane drives one InputLaneTask, whose loop takes work in a fixed order: stop,
 * replacement lane, reopening, next event, then sleep until woken. Events that cannot be written
 * wait in `pending` and are flushed in order onto the next lane. The task tries one reopening of
 * its own for a failed lane; after that it needs a replacement from outside.
 */
#include "media/lanes/input_lane.hpp"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>

#include "env/log.hpp"
#include "quic/stream_frames.hpp"
#include "session/open_lane.hpp"

namespace tavren::media {

using protocol::InputEvent;

void push_pending_input(std::deque<InputEvent>& pending, InputEvent event) {
  pending.push_back(std::move(event));
  // Over the bound, the oldest pointer move is given up, which may be the one just added. With no
  // move in the queue nothing is dropped, so other events can push it past the bound.
  if (pending.size() <= kPendingInputBound) return;
  const auto move = std::find_if(pending.begin(), pending.end(), [](const InputEvent& e) {
    return std::holds_alternative<InputEvent::PointerMove>(e.event);
  });
  if (move != pending.end()) pending.erase(move);
}

asio::awaitable<bool> write_lane_message(InputLaneState& state, InputEvent event) {
  // Even with a lane open, an event queues behind those already waiting, or it would overtake
  // them.
  if (!state.pending.empty() || !state.current) {
    push_pending_input(state.pending, std::move(event));
    co_return false;
  }
  const auto body = protocol::input_event_to_bytes(event);
  auto written = co_await quic::write_binary_frame(state.current->stream, body);
  if (written.ok()) co_return true;
  TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                  "input: a write on its own stream failed; opening a new one",
                  {{"error", written.error().full()}});
  state.current.reset();
  // `pending` was empty when this write began, so the event goes to the front and keeps its place.
  push_pending_input(state.pending, std::move(event));
  co_return false;
}

namespace {

class InputLaneTask {
 public:
  InputLaneTask(InputEventQueue::Receiver input,
                std::optional<InputLaneReplacements::Receiver> replacements, InputLane lane,
                std::shared_ptr<InputLaneControl> control)
      : input_(std::move(input)),
        replacements_(std::move(replacements)),
        connection_(lane.connection),
        control_(std::move(control)) {
    take_lane(std::move(lane), false);
    // Input, replacements and the control share one signal, so a single wait in run() covers them
    // all.
    const auto wake = [signal = control_->wake()] { signal->notify(); };
    input_.set_notify(wake);
    if (replacements_) replacements_->set_notify(wake);
  }

  asio::awaitable<void> run() {
    while (!control_->stop_requested()) {
      if (replacements_) {
        // Checked before input, so events go to the new path as soon as it is there. Pending
        // events go out before newer ones are taken from the queue.
        if (auto next = replacements_->try_receive()) {
          finish_current();
          take_lane(std::move(*next), false);
          co_await flush_pending();
          continue;
        }
        // Asked only after try_receive came back empty, so a replacement queued before the close
        // is still used. The spent receiver is then dropped and the loop runs on without it.
        if (replacements_->closed()) {
          replacements_->set_notify({});
          replacements_.reset();
          continue;
        }
      }
      if (!state_.current && reopen_allowed_) {
        co_await reopen();
        continue;
      }
      if (auto event = input_.try_receive()) {
        co_await send(std::move(*event));
        continue;
      }
      // Likewise, the events left in a closed queue are sent before the task ends.
      if (input_.closed()) break;
      co_await control_->wake()->wait();
    }
    finish_current();
    input_.set_notify({});
    if (replacements_) replacements_->set_notify({});
  }

 private:
  void take_lane(InputLane lane, bool reopened) {
    // Nothing comes back on an input lane.
    (void)lane.stream.stop_reading(0);
    connection_ = lane.connection;
    state_.current = std::move(lane);
    // Remembers whether this lane came from reopen(); the first event written clears it.
    reopened_ = reopened;
    reopen_allowed_ = true;
  }

  void finish_current() {
    // Finishing, unlike a reset, lets the bytes already written still reach the host.
    if (state_.current) (void)state_.current->stream.finish();
    state_.current.reset();
  }

  asio::awaitable<void> send(InputEvent event) {
    // Tells a write that lost the lane from an event that was merely queued for lack of one; only
    // the first may change reopen_allowed_.
    const bool had_lane = state_.current.has_value();
    if (co_await write_lane_message(state_, std::move(event))) {
      reopened_ = false;
    } else if (had_lane && !state_.current) {
      // A reopened lane that fails before it carried one event is not reopened again: the
      // host refuses it, and input waits for the next path instead of spinning.
      reopen_allowed_ = !reopened_;
    }
  }

  asio::awaitable<void> flush_pending() {
    // The queue is emptied first because write_lane_message only queues while anything is pending.
    // If B fails out of A, B, C, then B and C return to the queue in that order.
    auto taken = std::exchange(state_.pending, {});
    for (auto& event : taken)
      co_await send(std::move(event));
  }

  asio::awaitable<void> reopen() {
    // Cleared before the attempt, so a failed open is not retried by the loop; take_lane sets it
    // again on success.
    reopen_allowed_ = false;
    auto opened = co_await session::open_lane(connection_, session::LaneKind::Input,
                                              session::kInputLanePriority);
    if (!opened.ok()) {
      TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                      "input: could not open a new stream; input waits for the next path",
                      {{"error", opened.error().full()}});
      co_return;
    }
    take_lane(InputLane{connection_, std::move(*opened)}, true);
    co_await flush_pending();
  }

  InputEventQueue::Receiver input_;
  std::optional<InputLaneReplacements::Receiver> replacements_;
  std::shared_ptr<quic::Connection> connection_;
  std::shared_ptr<InputLaneControl> control_;
  InputLaneState state_;
  bool reopened_ = false;
  bool reopen_allowed_ = true;
};

}  // namespace

asio::awaitable<void> run_input_lane(InputEventQueue::Receiver input,
                                     std::optional<InputLaneReplacements::Receiver> replacements,
                                     InputLane lane, std::shared_ptr<InputLaneControl> control) {
  // `control` is copied into the task, as it is still needed here to mark the end after run()
  // returns.
  InputLaneTask task(std::move(input), std::move(replacements), std::move(lane), control);
  co_await task.run();
  control->mark_ended();
}

asio::awaitable<Result<InputLaneHandle>> start_input_lane(
    std::shared_ptr<quic::Connection> connection, std::optional<InputEventQueue::Receiver>& input,
    std::function<void()> on_end) {
  // Opened before the input is touched, so on failure the caller still has its receiver. `input`
  // must hold a value when the open succeeds.
  auto opened = co_await session::open_lane(connection, session::LaneKind::Input,
                                            session::kInputLanePriority);
  if (!opened.ok()) {
    TAVREN_LOG_WARN(log::kMediaPipelineTarget, "input: could not open its own stream",
                    {{"error", opened.error().message()}});
    co_return opened.error();
  }
  auto executor = co_await asio::this_coro::executor;
  auto control = std::make_shared<InputLaneControl>(executor);
  auto [replacement_sender, replacement_receiver] = InputLaneReplacements::make();
  InputLane lane{connection, std::move(*opened)};
  auto receiver = std::move(*input);
  // A moved-from optional still counts as filled; the reset shows the caller that the receiver is
  // gone.
  input.reset();
  asio::co_spawn(executor,
                 run_input_lane(std::move(receiver), std::move(replacement_receiver),
                                std::move(lane), control),
                 [on_end = std::move(on_end)](std::exception_ptr) {
                   // Called even when the task ends by an exception; an empty callback is allowed.
                   if (on_end) on_end();
                 });
  TAVREN_LOG_INFO(log::kMediaPipelineTarget, "input has its own stream, off the media lane");
  co_return InputLaneHandle{std::move(replacement_sender), std::move(control)};
}

}  // namespace tavren::media
