/*
 * Small accessors to the session's shared cells and queues. The two senders also accept a null
 * session, so callers need not check whether one runs.
 */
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

void send_input_event(SessionHandles* session, protocol::InputEvent event) {
  if (session) send_input_event(*session, std::move(event));
}

bool send_command(SessionHandles* session, SessionCommand command) {
  if (!session) return false;
  // A session whose sender is empty answers false, just as a missing session does.
  const auto sender = session->command_sender.copy();
  return sender && sender->send(std::move(command));
}

}  // namespace tavren::client
