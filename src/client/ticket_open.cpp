/*
 * Turns one command-line argument into a running viewer session. The argument is parsed as a link
 * or read as a file, and both ways give the same signed ticket. The signature check yields the
 * descriptor, which is logged, turned into a launch and passed to the runner, whose status is
 * logged and returned unchanged. A failure in reading, parsing or checking returns early, so the
 * runner is never called for it.
 */
#include "client/ticket_open.hpp"

#include <filesystem>

#include "client/viewer_runs.hpp"
#include "env/log.hpp"
#include "platform/files.hpp"
#include "platform/native_path.hpp"
#include "platform/text.hpp"
#include "protocol/diagnostic.hpp"
#include "protocol/ticket/ticket_descriptor.hpp"
#include "protocol/ticket/ticket_link.hpp"
#include "protocol/ticket/ticket_verify.hpp"

namespace tavren::client {
namespace {

Result<std::string> read_ticket_file(std::string_view argument) {
  const std::string context = "read " + std::string(argument);
  TAVREN_ASSIGN_OR_RETURN(std::string text,
                          platform::read_file(platform::path_from_native(std::string(argument))),
                          context);
  // The bytes are checked before parsing, so a binary file is reported as a read failure that
  // names the argument, like a file that cannot be opened.
  if (!platform::is_valid_utf8(text)) {
    return Error("stream did not contain valid UTF-8").context(context);
  }
  return text;
}

Result<protocol::SignedTicket> read_ticket(std::string_view argument) {
  // The link test comes first; whatever it does not recognise is taken as a file path.
  if (protocol::is_ticket_link(argument)) return protocol::parse_ticket_link(argument);
  TAVREN_ASSIGN_OR_RETURN(const std::string text, read_ticket_file(argument));
  return protocol::parse_ticket_bytes(text);
}

void log_descriptor(const protocol::VeskDescriptor& descriptor, uint64_t now_ms) {
  log::info(log::kClientAppTarget, "parsed descriptor",
            {{"session", descriptor.session},
             {"host", descriptor.host},
             {"via_relay", descriptor.via_relay},
             {"relay_endpoint", protocol::diagnostic(descriptor.relay_endpoint)},
             {"expires_at_unix_ms", descriptor.expires_at_unix_ms},
             {"now_unix_ms", now_ms},
             {"already_expired", now_ms > descriptor.expires_at_unix_ms}});
}

std::string result_text(const Status& result) {
  return result.ok() ? "Ok(())" : "Err(" + protocol::diagnostic(result.error().full()) + ")";
}

}  // namespace

Status open_ticket_or_link(std::string_view argument, const TicketSessionRunner& run,
                           const platform::Clock& clock) {
  TAVREN_ASSIGN_OR_RETURN(const protocol::SignedTicket ticket, read_ticket(argument));
  // The descriptor comes only from this check, so no ticket field is logged or launched before the
  // signature has passed.
  TAVREN_ASSIGN_OR_RETURN(const protocol::VeskDescriptor descriptor,
                          protocol::check_ticket_signature(ticket));
  log_descriptor(descriptor, platform::unix_millis(clock.wall_now()));

  SessionLaunch launch{TicketLaunch{protocol::launch_from_descriptor(descriptor)}};
  Status result =
      run(std::move(launch), descriptor.desktop_name, kTicketWindowWidth, kTicketWindowHeight);
  log::info(log::kClientAppTarget, "run_session_from_ticket returned",
            {{"result", result_text(result)}});
  return result;
}

Status open_ticket_or_link(std::string_view argument) {
  // Adapts the real session run to the runner's signature; the other overload takes the runner and
  // the clock as arguments, so it can be driven without a window or the system time.
  const auto run = [](SessionLaunch launch, std::optional<std::string> desktop_name, uint32_t width,
                      uint32_t height) {
    return run_session_from_ticket(std::move(launch), std::move(desktop_name), width, height);
  };
  return open_ticket_or_link(argument, run, platform::system_clock());
}

}  // namespace tavren::client
