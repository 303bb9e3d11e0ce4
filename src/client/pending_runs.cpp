#include "client/pending_runs.hpp"

namespace tavren::client {

Status run_demo_window(uint32_t, uint32_t) {
  return Error("the demo window is not available in this build yet.");
}

Status connect_with_broker(const protocol::SocketAddress&, std::string, std::string, std::string,
                           uint32_t, uint32_t) {
  return Error("sessions from a development broker are not available in this build yet.");
}

Status capture_with_broker(const protocol::SocketAddress&, std::string, std::string, std::string,
                           const std::filesystem::path&) {
  return Error("capturing a frame from a development broker is not available in this build yet.");
}

Status run_session_from_ticket(SessionLaunch, std::optional<std::string>, uint32_t, uint32_t) {
  return Error(
      "The ticket is valid, but this build cannot run sessions yet, so nothing was opened.");
}

}  // namespace tavren::client
