/*
 * Unpacks the window's size and passes the window's events to the running attempt's queues.
 */
#include "client/session/session_handles.hpp"

namespace tavren::client {

std::optional<std::pair<uint32_t, uint32_t>> RenderTargetCell::load() const {
  const uint64_t value = value_.load(std::memory_order_relaxed);
  if (value == 0) return std::nullopt;
  // The second cast keeps the low 32 bits: 1280 × 2^32 + 720 gives 1280 and 720.
  return std::pair{static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
}

void send_input_event(SessionHandles& handles, protocol::InputEvent event) {
  // Sends through a copy, so the driver can replace the slot meanwhile.
  if (const auto sender = handles.input_sender.copy()) (void)sender->send(std::move(event));
}

void send_session_command(SessionHandles& handles, SessionCommand command) {
  if (const auto sender = handles.command_sender.copy()) (void)sender->send(std::move(command));
}

}  // namespace tavren::client
