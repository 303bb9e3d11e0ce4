#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client_settings/settings.hpp"
#include "desktop/viewer/session_origin.hpp"
#include "desktop/window/launcher_app.hpp"
#include "desktop/window/tickets/ticket_input.hpp"

namespace tavren::desktop {

// What opening a ticket came to.
enum class OpenOutcome : uint8_t {
  Launched,   // a viewer was started
  Raised,     // the viewer already running for that machine came to the front
  Attention,  // a notice the user should see was posted
};

// A ticket expired longer ago than this is refused; a more recent one still starts.
inline constexpr std::uint64_t kExpiredTicketGraceMs = 300'000;

// Reads what the user gave and opens it under the Ticket notice.
OpenOutcome open_ticket_input(LauncherApp& app, std::string_view text);

// Opens a read ticket: refuses a long-expired one, raises a running viewer for the same
// machine, or starts a viewer with `open`. Notices go under `key`.
OpenOutcome open_ticket_and_launch(LauncherApp& app, const OpenedTicket& ticket,
                                   const SessionOrigin& key);

// Brings forward the viewer started for `host`; false when none runs.
bool raise_running_session(LauncherApp& app, std::string_view host, std::string_view display_name,
                           const SessionOrigin& key);

// A connection not saved yet, made from a ticket.
client_settings::Connection connection_from_ticket(const protocol::VeskDescriptor& descriptor);

}  // namespace tavren::desktop
