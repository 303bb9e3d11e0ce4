#pragma once

#include <string>
#include <variant>

namespace tavren::desktop {

// What made the launcher start a viewer.
struct TicketOrigin {};  // a ticket file or link opened in the launcher
struct ConnectionOrigin {
  std::string id;  // the saved connection's identifier
};
struct PortalOrigin {};  // a desktop from the portal's list that is not saved
using SessionOrigin = std::variant<TicketOrigin, ConnectionOrigin, PortalOrigin>;

// Ticket, Connection("<id>") or Portal: the form log fields show.
std::string origin_debug_form(const SessionOrigin& origin);

}  // namespace tavren::desktop
