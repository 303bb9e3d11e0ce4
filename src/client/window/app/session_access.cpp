#include "client/window/app/session_access.hpp"

namespace tavren::client {

std::optional<media::DecodedFrame> take_pending_frame(media::FrameMap& frames, uint16_t monitor) {
  return frames.take(monitor);
}

ConnectionStatus read_connection_status(const SessionHandles& session) {
  return session.status.copy();
}

std::optional<std::string> read_error_slot(const SessionHandles& session) {
  return session.error_slot.get();
}

void send_input_event(ViewerApp& app, protocol::InputEvent event) {
  if (app.session()) send_input_event(*app.session(), std::move(event));
}

bool send_command(ViewerApp& app, SessionCommand command) {
  if (!app.session()) return false;
  const auto sender = app.session()->command_sender.copy();
  return sender && sender->send(std::move(command));
}

}  // namespace tavren::client
