#pragma once

// The clipboard lane: local copies go to the host at the poll, host copies are written to
// the local clipboard, all on a stream sent behind the media stream.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "media/clipboard/clipboard_state.hpp"
#include "platform/cross_thread_signal.hpp"
#include "platform/mutex.hpp"
#include "platform/stop_signal.hpp"
#include "quic/connection.hpp"

namespace tavren::media {

inline constexpr std::chrono::milliseconds kClipboardPollPeriod{200};

// One session's clipboard state, shared by its lane tasks (an old and a new one during a
// lane move), which read and apply only while they hold the lock. The clipboard's calls and
// the text work (line ends, comparing, zstd over up to a megabyte) run on `worker`, never on
// the network thread: a clipboard may block while another program holds it, and input
// must not wait behind a megabyte of compression.
struct SharedClipboardState {
  platform::Mutex mutex;
  ClipboardState state TAVREN_GUARDED_BY(mutex);
  asio::thread_pool worker{1};  // last: it is joined before the state goes
};
std::shared_ptr<SharedClipboardState> make_clipboard_state(std::unique_ptr<Clipboard> clipboard,
                                                           protocol::ClipboardDirection direction);

// The clipboard lane task. Polls the local clipboard at once and then every `poll`, and
// applies the host's updates. After the stop it finishes its sending side, polls no more,
// and goes on applying until the host ends its side. It ends silently when the lane fails
// or the host sends something that is not a clipboard message. Runs on the connection's
// executor.
asio::awaitable<void> run_clipboard_lane(quic::Stream lane,
                                         std::optional<platform::StopSignal::Receiver> stop,
                                         std::shared_ptr<SharedClipboardState> state,
                                         std::chrono::milliseconds poll = kClipboardPollPeriod);

// What the session keeps of its clipboard lane.
class ClipboardLaneControl {
 public:
  explicit ClipboardLaneControl(std::shared_ptr<SharedClipboardState> state)
      : state_(std::move(state)) {}

  // Stops the running task's sending side and starts one on `lane` with the same state, so
  // the last text carries over and is not sent again.
  void replace_lane(const asio::any_io_executor& executor, quic::Stream lane,
                    std::chrono::milliseconds poll = kClipboardPollPeriod);
  // Stops the running task's sending side.
  void stop() { stop_.reset(); }
  // Ends every task at once: each lane is reset and the host asked to stop sending, so
  // neither a write in progress nor a host that keeps its side open holds a task up.
  void abort();
  // Tasks started and not yet ended.
  size_t running() const;
  // Waits until no task runs, for at most `limit`. Without blocking the thread.
  asio::awaitable<void> wait_ended(std::chrono::milliseconds limit);
  const std::shared_ptr<SharedClipboardState>& state() const { return state_; }

 private:
  struct Task {
    quic::Stream lane;  // a copy, to abort it
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::optional<platform::StopSignal::Sender> stop_;
  std::vector<Task> tasks_;
  std::shared_ptr<platform::CrossThreadSignal>
      task_ended_;  // made with the first task, on its executor
  std::shared_ptr<SharedClipboardState> state_;
};

// Opens the clipboard lane and starts its task on the current executor. Nothing when the
// lane cannot be opened (logged): clipboard synchronisation is then off.
asio::awaitable<std::optional<ClipboardLaneControl>> start_clipboard_lane(
    std::shared_ptr<quic::Connection> connection, std::shared_ptr<SharedClipboardState> state,
    std::chrono::milliseconds poll = kClipboardPollPeriod);

}  // namespace tavren::media
