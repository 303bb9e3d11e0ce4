#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/session/connection_status.hpp"
#include "client/session/session_handles.hpp"
#include "client/window/app/viewer_app.hpp"
#include "media/decode/frame_map.hpp"

namespace tavren::client {

// The newest untaken picture of the monitor, leaving its entry in the map, empty.
std::optional<media::DecodedFrame> take_pending_frame(media::FrameMap& frames, uint16_t monitor);

// Copies taken under each cell's own lock.
ConnectionStatus read_connection_status(const SessionHandles& session);
std::optional<std::string> read_error_slot(const SessionHandles& session);

// Fire and forget: dropped while no session runs (always in the demo).
void send_input_event(SessionHandles* session, protocol::InputEvent event);
inline void send_input_event(ViewerApp& app, protocol::InputEvent event) {
  send_input_event(app.session(), std::move(event));
}
// True when the command went into a running session's queue.
bool send_command(SessionHandles* session, SessionCommand command);
inline bool send_command(ViewerApp& app, SessionCommand command) {
  return send_command(app.session(), std::move(command));
}

}  // namespace tavren::client
