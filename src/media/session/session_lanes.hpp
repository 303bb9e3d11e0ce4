#pragma once

// The lanes a session runs beside its media stream, kept in one place so that moving them
// to another path finds them all: the input lane's task, the clipboard lane's tasks, and
// the connection they run on.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "media/lanes/clipboard_lane.hpp"
#include "media/lanes/input_lane.hpp"
#include "platform/cross_thread_signal.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "quic/connection.hpp"

namespace tavren::media {

struct MediaSessionState;

struct SessionLanes {
  // Where lanes and typing requests open: the connection handle at the start, the
  // connection media runs on after a move. Absent when the route has none.
  std::shared_ptr<quic::Connection> connection;
  // The input lane's task, while input has its own lane.
  std::optional<InputLaneHandle> input;
  std::shared_ptr<platform::CrossThreadSignal> input_ended;  // raised when that task has ended
  std::optional<ClipboardLaneControl> clipboard;
};

// After the host's acceptance: the clipboard lane when the session has a clipboard, and
// the input lane when it has the window's input, both on the connection handle. A lane
// that cannot be opened is logged: the clipboard is then off, and input stays on the media
// stream.
asio::awaitable<void> start_session_lanes(MediaSessionState& session,
                                          protocol::ClipboardDirection granted);

// The input lane's task has finished: the window's input queue closed.
bool input_lane_finished(const SessionLanes& lanes);

// Asks the host to type `text` on a lane of its own, and goes on at once; without a
// connection the text is dropped with a warning.
void type_clipboard(MediaSessionState& session, std::string text);

// Ends the lane tasks and waits for them, the clipboard's for at most `grace`.
asio::awaitable<void> stop_session_lanes(SessionLanes& lanes, std::chrono::milliseconds grace);

}  // namespace tavren::media
