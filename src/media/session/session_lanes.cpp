/*
 * Runs the session's clipboard, input and typing lanes on one shared connection. start stores that
 * connection before opening the lanes, move_to replaces it and hands the open lanes over, and
 * typing requests use whichever one is current. When the input task ends, it raises one signal for
 * stop and one for the session loop, which then collects the result through take_input_finished. A
 * lane that is absent is an empty optional, and the later calls pass over it.
 */
#include "media/session/session_lanes.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "media/lanes/move_lanes_to_path.hpp"
#include "media/lanes/typing_lane.hpp"
#include "media/session/wait_at_most.hpp"

namespace tavren::media {

SessionLanes::SessionLanes(asio::any_io_executor executor,
                           std::shared_ptr<platform::CrossThreadSignal> wake,
                           std::chrono::milliseconds clipboard_poll,
                           std::chrono::milliseconds typing_reply_wait)
    : executor_(std::move(executor)),
      wake_(std::move(wake)),
      clipboard_poll_(clipboard_poll),
      typing_reply_wait_(typing_reply_wait) {}

asio::awaitable<void> SessionLanes::start_clipboard(std::unique_ptr<Clipboard> clipboard,
                                                    protocol::ClipboardDirection granted) {
  if (!clipboard) co_return;
  // The state goes to the lane, or nowhere: the loop itself never touches the clipboard.
  auto state = make_clipboard_state(std::move(clipboard), granted);
  auto starting = start_clipboard_lane(connection_, std::move(state), clipboard_poll_);
  clipboard_ = co_await std::move(starting);
}

asio::awaitable<void> SessionLanes::start_input(std::optional<InputEventQueue::Receiver>& input) {
  if (!input) co_return;
  auto ended = std::make_shared<platform::CrossThreadSignal>(executor_);
  // The callback owns both signals through shared pointers and holds no reference to this object.
  // The first notification releases stop's wait; the second wakes the loop so that it calls
  // take_input_finished.
  auto on_end = [ended, wake = wake_] {
    ended->notify();
    wake->notify();
  };
  auto starting = start_input_lane(connection_, input, std::move(on_end));
  auto started = co_await std::move(starting);
  if (!started.ok()) co_return;  // logged; the session keeps the input for the media stream
  // The handle and its signal are set together, and only once the lane has opened, so stop can
  // dereference input_ended_ whenever input_ is set.
  input_ = std::move(*started);
  input_ended_ = std::move(ended);
}

asio::awaitable<void> SessionLanes::start(std::shared_ptr<quic::Connection> connection,
                                          std::unique_ptr<Clipboard> clipboard,
                                          protocol::ClipboardDirection granted,
                                          std::optional<InputEventQueue::Receiver>& input) {
  connection_ = std::move(connection);
  if (!connection_) co_return;  // no lane to run on: the clipboard is off
  auto clipboard_started = start_clipboard(std::move(clipboard), granted);
  co_await std::move(clipboard_started);
  auto input_started = start_input(input);
  co_await std::move(input_started);
}

bool SessionLanes::take_input_finished() {
  // False both while the task still runs and when input never had a lane. After the reset, move_to
  // and stop skip the input lane.
  if (!input_ || !input_->control->ended()) return false;
  input_.reset();
  return true;
}

void SessionLanes::type_clipboard(std::string text) {
  if (!connection_) {
    TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                    "typing: this session has no connection to open a lane on, so the "
                    "clipboard cannot be typed");
    return;
  }
  // Detached: no handle is kept, so stop does not wait for a typing request and move_to does not
  // pass it a new connection.
  asio::co_spawn(executor_, type_clipboard_task(std::move(text), connection_, typing_reply_wait_),
                 asio::detached);
}

asio::awaitable<void> SessionLanes::move_to(std::shared_ptr<quic::Connection> connection) {
  // Copied, because the argument is moved on below. A null connection is stored too: later typing
  // is then dropped, while open lanes are left as they are.
  connection_ = connection;
  if (!connection) co_return;
  std::optional<InputLaneReplacements::Sender> input;
  if (input_) input.emplace(input_->replacements);
  // Points into the optional itself, so clipboard_ must stay set until the move has been awaited.
  ClipboardLaneControl* clipboard = clipboard_ ? &*clipboard_ : nullptr;
  auto moving = move_lanes_to_path(std::move(connection), std::move(input), clipboard);
  co_await std::move(moving);
}

asio::awaitable<void> SessionLanes::stop(std::chrono::milliseconds grace) {
  if (input_) {
    input_->control->stop();
    if (!input_->control->ended()) {
      // Each lane in turn gets the full grace: with 2000 ms, the two waits can add up to about
      // 4000 ms. The input handle is released even when its wait runs out.
      auto stopped = wait_at_most(*input_ended_, grace);
      co_await std::move(stopped);
    }
    input_.reset();
  }
  if (clipboard_) {
    clipboard_->abort();
    auto stopped = clipboard_->wait_ended(grace);
    co_await std::move(stopped);
    clipboard_.reset();
  }
}

}  // namespace tavren::media
