#pragma once

// The input lane: the window's input events, one framed message each, on a stream of their
// own that is sent before video.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "media/window_queues/session_queues.hpp"
#include "platform/cross_thread_signal.hpp"
#include "platform/error.hpp"
#include "platform/unbounded_queue.hpp"
#include "protocol/media/input_event.hpp"
#include "quic/connection.hpp"

namespace tavren::media {

// A lane and the connection it runs on, which a lost lane is reopened on.
struct InputLane {
  std::shared_ptr<quic::Connection> connection;
  quic::Stream stream;
};
// New lanes from the session when media moves to another path.
using InputLaneReplacements = UnboundedQueue<InputLane>;

// Beyond this many waiting events the oldest pointer move is shed.
inline constexpr size_t kPendingInputBound = 4096;

struct InputLaneState {
  std::optional<InputLane> current;  // absent after a failed write
  std::deque<protocol::InputEvent> pending;
};

// Appends, then sheds the oldest pending pointer move when the queue has grown past the
// bound; keys, buttons, wheel steps and Ctrl+Alt+Del are never shed.
void push_pending_input(std::deque<protocol::InputEvent>& pending, protocol::InputEvent event);

// Writes the event when nothing waits before it and a lane is there; queues it otherwise,
// and after a failed write (the lane is then released). True when it was written.
asio::awaitable<bool> write_lane_message(InputLaneState& state, protocol::InputEvent event);

// What the session keeps of its input lane task.
class InputLaneControl {
 public:
  explicit InputLaneControl(asio::any_io_executor executor)
      : wake_(std::make_shared<platform::CrossThreadSignal>(std::move(executor))) {}

  // Ends the task at its next turn; its lane is finished. Any thread.
  void stop() {
    stopped_ = true;
    wake_->notify();
  }
  bool stop_requested() const { return stopped_; }
  bool ended() const { return ended_; }

  const std::shared_ptr<platform::CrossThreadSignal>& wake() const { return wake_; }
  void mark_ended() { ended_ = true; }

 private:
  std::shared_ptr<platform::CrossThreadSignal> wake_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> ended_{false};
};

// The input lane task: forwards events in order until the window's queue closes (or the
// control stops it). A replacement from the session is taken before any waiting event. A
// failed write is logged and a new lane opened on the same connection, the waiting events
// going first; when that new lane fails before one event got through, or cannot be opened,
// input waits for a replacement. Runs on the connection's executor.
asio::awaitable<void> run_input_lane(InputEventQueue::Receiver input,
                                     std::optional<InputLaneReplacements::Receiver> replacements,
                                     InputLane lane, std::shared_ptr<InputLaneControl> control);

// The running task as the session holds it.
struct InputLaneHandle {
  InputLaneReplacements::Sender replacements;
  std::shared_ptr<InputLaneControl> control;
};

// Opens the input lane and starts its task on the current executor, which takes `input`
// over; `on_end` is called when the task ends. When the lane cannot be opened the failure
// is logged, `input` stays with the caller, and input belongs on the media stream.
asio::awaitable<Result<InputLaneHandle>> start_input_lane(
    std::shared_ptr<quic::Connection> connection, std::optional<InputEventQueue::Receiver>& input,
    std::function<void()> on_end = {});

}  // namespace tavren::media
