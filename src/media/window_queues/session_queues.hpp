#pragma once

#include "media/window_queues/session_command.hpp"
#include "platform/unbounded_queue.hpp"
#include "protocol/media/input_event.hpp"

namespace tavren::media {

// The window's two queues into a running session: its input for the host and its commands.
using InputEventQueue = UnboundedQueue<protocol::InputEvent>;
using SessionCommandQueue = UnboundedQueue<SessionCommand>;

}  // namespace tavren::media
