#pragma once

// The lanes a session runs beside its media stream, kept in one place so that moving them
// to another path finds them all: the input lane's task, the clipboard lane's tasks, and
// the connection they run on.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "media/clipboard/clipboard.hpp"
#include "media/lanes/clipboard_lane.hpp"
#include "media/lanes/input_lane.hpp"
#include "media/window_queues/session_queues.hpp"
#include "platform/cross_thread_signal.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "quic/connection.hpp"

namespace tavren::media {

// Threads: the session's strand alone; the lanes' tasks run there too.
class SessionLanes {
 public:
  // `wake` is raised when the input lane's task ends.
  SessionLanes(asio::any_io_executor executor, std::shared_ptr<platform::CrossThreadSignal> wake,
               std::chrono::milliseconds clipboard_poll,
               std::chrono::milliseconds typing_reply_wait);

  // After the host's acceptance: the clipboard lane when the session has a clipboard, and
  // the input lane when it has the window's input, both on `connection` (the connection
  // handle). A lane that cannot be opened is logged: the clipboard is then off, and input
  // stays on the media stream (`input` keeps it). Without a connection both are off.
  asio::awaitable<void> start(std::shared_ptr<quic::Connection> connection,
                              std::unique_ptr<Clipboard> clipboard,
                              protocol::ClipboardDirection granted,
                              std::optional<InputEventQueue::Receiver>& input);

  // The input lane's task has finished (the window's input queue closed); the lane is let
  // go, so this is true once.
  bool take_input_finished();
  // Asks the host to type `text` on a lane of its own, and goes on at once; without a
  // connection the text is dropped with a warning.
  void type_clipboard(std::string text);
  // Media moved: the lanes follow it onto `connection`, when there is one.
  asio::awaitable<void> move_to(std::shared_ptr<quic::Connection> connection);
  // Where lanes and typing requests open: the connection handle at the start, the
  // connection media runs on after a move. Absent when the route has none.
  const std::shared_ptr<quic::Connection>& connection() const { return connection_; }
  // Ends the lane tasks and waits for them, the clipboard's for at most `grace`.
  asio::awaitable<void> stop(std::chrono::milliseconds grace);

 private:
  asio::awaitable<void> start_clipboard(std::unique_ptr<Clipboard> clipboard,
                                        protocol::ClipboardDirection granted);
  asio::awaitable<void> start_input(std::optional<InputEventQueue::Receiver>& input);

  asio::any_io_executor executor_;
  std::shared_ptr<platform::CrossThreadSignal> wake_;
  std::chrono::milliseconds clipboard_poll_;
  std::chrono::milliseconds typing_reply_wait_;
  std::shared_ptr<quic::Connection> connection_;
  // The input lane's task, while input has its own lane.
  std::optional<InputLaneHandle> input_;
  std::shared_ptr<platform::CrossThreadSignal> input_ended_;  // raised when that task has ended
  std::optional<ClipboardLaneControl> clipboard_;
};

}  // namespace tavren::media
