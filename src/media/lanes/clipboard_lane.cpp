/*
 * Keeps the local and the host's clipboard in step over one stream. Each lane runs two coroutines:
 * a loop that polls local text and writes it out, and a reader that applies host updates; both
 * send their clipboard work to the state's single worker thread. A shared wake signal joins them,
 * raised by a stop request or by the reader ending, and the loop rechecks its flags after each
 * wake. ClipboardLaneControl starts these tasks, moves them to new lanes, and can abort or await
 * them.
 */
#include "media/lanes/clipboard_lane.hpp"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "env/log.hpp"
#include "media/clipboard/clipboard_payload.hpp"
#include "platform/cross_thread_signal.hpp"
#include "protocol/media/lanes.hpp"
#include "quic/stream_frames.hpp"
#include "session/open_lane.hpp"

namespace tavren::media {
namespace {

using namespace asio::experimental::awaitable_operators;

// The poll keeps to its own timer's clock: its times are that timer's expiries.
using PollTimer = asio::steady_timer;

// Runs `work` on the clipboard's worker and resumes on the caller's executor. The caller
// holds the state, so `work` may refer to it.
template <typename Work>
asio::awaitable<std::invoke_result_t<Work>> on_worker(SharedClipboardState& shared, Work work) {
  using Value = std::invoke_result_t<Work>;
  // The closure is handed over uncalled so that co_spawn keeps it, and the `work` inside it, alive
  // while the job runs.
  auto job = [work = std::move(work)]() -> asio::awaitable<Value> { co_return work(); };
  auto done = asio::co_spawn(shared.worker.get_executor(), std::move(job), asio::use_awaitable);
  co_return co_await std::move(done);
}

// Why a host update was not applied; neither when it was.
struct HostUpdateOutcome {
  std::optional<std::string> undecodable;  // the decode error
  std::optional<std::string> refused;      // the refusal's reason
};

// Runs on the worker. An empty outcome means the text was applied.
HostUpdateOutcome apply_host_update(SharedClipboardState& shared,
                                    const protocol::ClipboardWire& wire) {
  auto text = decode_clipboard_payload(wire);
  if (!text.ok()) return {text.error().full(), std::nullopt};
  // Taken only after decoding, so the lock is not held through decompression.
  platform::MutexLock lock(shared.mutex);
  const auto refusal = apply_remote_clipboard(shared.state, *text);
  if (!refusal) return {};
  return {std::nullopt, std::string(refusal_reason(*refusal))};
}

// Applies the host's updates until its side ends or fails, or a message is malformed.
asio::awaitable<void> apply_host_updates(quic::Stream lane,
                                         std::shared_ptr<SharedClipboardState> shared) {
  for (;;) {
    auto frame = co_await quic::read_media_frame(lane, kClipboardMessageLimit);
    if (!frame.ok()) co_return;
    auto wire = protocol::decode_clipboard_wire(*frame);
    if (!wire.ok()) co_return;
    // The job refers to `wire` in this coroutine's frame, which stays put while the coroutine is
    // suspended. Waiting for it here also means updates are applied in the order they arrive.
    auto applying = on_worker(
        *shared, [&shared = *shared, &wire = *wire] { return apply_host_update(shared, wire); });
    const HostUpdateOutcome outcome = co_await std::move(applying);
    // A refused update is only logged; the lane goes on with the next message.
    if (outcome.undecodable) {
      TAVREN_LOG_WARN(log::kMediaLanesTarget,
                      "clipboard: refused an update that would not decode within the size limit",
                      {{"error", *outcome.undecodable}});
    } else if (outcome.refused) {
      TAVREN_LOG_WARN(log::kMediaLanesTarget, "clipboard: refused an update from the peer",
                      {{"reason", *outcome.refused}});
    }
  }
}

// One poll: the local text when it should go to the host, as a lane message body.
std::optional<std::vector<uint8_t>> poll_local_text(SharedClipboardState& shared) {
  // Declared outside the lock's scope so the text can be encoded after the lock is released.
  std::optional<std::string> text;
  {
    platform::MutexLock lock(shared.mutex);
    text = read_local_clipboard(shared.state);
  }
  if (!text) return std::nullopt;
  return protocol::clipboard_wire_to_bytes(encode_clipboard_payload(*text));
}

}  // namespace

std::shared_ptr<SharedClipboardState> make_clipboard_state(std::unique_ptr<Clipboard> clipboard,
                                                           protocol::ClipboardDirection direction) {
  auto shared = std::make_shared<SharedClipboardState>();
  // Nobody else holds the state yet; the lock keeps to the rule that `state` is touched only under
  // its mutex.
  platform::MutexLock lock(shared->mutex);
  shared->state.direction = direction;
  shared->state.clipboard = std::move(clipboard);
  return shared;
}

asio::awaitable<void> run_clipboard_lane(quic::Stream lane,
                                         std::optional<platform::StopSignal::Receiver> stop,
                                         std::shared_ptr<SharedClipboardState> state,
                                         std::chrono::milliseconds poll) {
  auto executor = co_await asio::this_coro::executor;
  // Shared, because the stop callback and the reader's completion handler each hold it and may
  // outlast this frame.
  auto wake = std::make_shared<platform::CrossThreadSignal>(executor);
  if (stop) stop->set_notify([wake] { wake->notify(); });

  auto host_side_ended = std::make_shared<std::atomic<bool>>(false);
  // The handler runs however the reader ends, even by an exception. It sets the flag before
  // notifying, so the woken loop sees it.
  asio::co_spawn(executor, apply_host_updates(lane, state),
                 [wake, host_side_ended](std::exception_ptr) {
                   *host_side_ended = true;
                   wake->notify();
                 });

  PollTimer timer(executor);
  auto next_poll = PollTimer::clock_type::now();
  bool stopping = false;
  bool lane_failed = false;
  while (!*host_side_ended) {
    // `stopping` makes this happen once; afterwards the loop only waits for the host's side to
    // end.
    if (!stopping && stop && stop->stopped()) {
      stopping = true;
      (void)lane.finish();
    }
    if (stopping) {
      co_await wake->wait();
      continue;
    }
    if (PollTimer::clock_type::now() < next_poll) {
      timer.expires_at(next_poll);
      // as_tuple turns the timer's cancellation into a plain result, so a wake that comes first
      // does not surface as an exception. Either way the loop starts again from its checks.
      auto tick_or_wake =
          timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)) || wake->wait();
      co_await std::move(tick_or_wake);
      continue;
    }
    // Missed ticks are skipped: a slow clipboard never makes the poll run back to back.
    next_poll += poll;
    // With a 200 ms poll due at 1000, finishing the wait at 1050 keeps the next one at 1200, but
    // at 1450 it moves to 1650.
    if (const auto now = PollTimer::clock_type::now(); next_poll <= now) next_poll = now + poll;
    auto polling = on_worker(*state, [&shared = *state] { return poll_local_text(shared); });
    const auto body = co_await std::move(polling);
    if (!body) continue;
    if (!(co_await quic::write_binary_frame(lane, *body)).ok()) {
      lane_failed = true;
      break;
    }
  }
  // The receiver must not go on notifying a loop that has ended.
  if (stop) stop->set_notify({});
  if (lane_failed) {
    // Ask the host to end its side too, so the update reader ends with the lane.
    (void)lane.stop_reading(0);
  }
}

void ClipboardLaneControl::replace_lane(const asio::any_io_executor& executor, quic::Stream lane,
                                        std::chrono::milliseconds poll) {
  auto [sender, receiver] = platform::StopSignal::make();
  stop_ = std::move(sender);  // the old task's stop goes with its sender
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // Entries stay in the list after their task ends; running() and abort() pass over them by their
  // flag.
  tasks_.push_back(Task{lane, ended});
  if (!task_ended_) task_ended_ = std::make_shared<platform::CrossThreadSignal>(executor);
  // The handler captures the flag and the signal rather than `this`, so the control may be moved
  // or destroyed while tasks run.
  asio::co_spawn(executor, run_clipboard_lane(std::move(lane), std::move(receiver), state_, poll),
                 [ended, signal = task_ended_](std::exception_ptr) {
                   *ended = true;
                   signal->notify();
                 });
}

void ClipboardLaneControl::abort() {
  // Stopping first keeps the tasks from polling again while their lanes are being reset.
  stop();
  for (auto& task : tasks_) {
    if (*task.ended) continue;
    (void)task.lane.reset(0);
    (void)task.lane.stop_reading(0);
  }
}

size_t ClipboardLaneControl::running() const {
  return static_cast<size_t>(
      std::count_if(tasks_.begin(), tasks_.end(), [](const Task& task) { return !*task.ended; }));
}

asio::awaitable<void> ClipboardLaneControl::wait_ended(std::chrono::milliseconds limit) {
  asio::steady_timer deadline(co_await asio::this_coro::executor);
  // Set once, outside the loop, so tasks ending one by one do not extend the limit.
  deadline.expires_after(limit);
  while (running() > 0) {
    // A running task implies that replace_lane has created the signal, so it is not null here. One
    // wake may stand for just one of several tasks, hence the recount.
    auto ended_or_late = task_ended_->wait() ||
                         deadline.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if ((co_await std::move(ended_or_late)).index() == 1) break;  // the limit passed
  }
}

asio::awaitable<std::optional<ClipboardLaneControl>> start_clipboard_lane(
    std::shared_ptr<quic::Connection> connection, std::shared_ptr<SharedClipboardState> state,
    std::chrono::milliseconds poll) {
  auto opened = co_await session::open_lane(connection, session::LaneKind::Clipboard,
                                            session::kClipboardLanePriority);
  if (!opened.ok()) {
    TAVREN_LOG_WARN(log::kMediaPipelineTarget, "clipboard: could not open its own stream",
                    {{"error", opened.error().message()}});
    co_return std::nullopt;
  }
  auto executor = co_await asio::this_coro::executor;
  ClipboardLaneControl control(state);
  control.replace_lane(executor, std::move(*opened), poll);
  TAVREN_LOG_INFO(log::kMediaPipelineTarget, "clipboard has its own stream, off the media lane");
  co_return control;
}

}  // namespace tavren::media
