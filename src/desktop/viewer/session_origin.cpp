/*
 * Gives a session's origin as text for log fields by visiting the variant with one overload per
 * alternative, so a new alternative without an overload does not compile.
 */
#include "desktop/viewer/session_origin.hpp"

#include "protocol/diagnostic.hpp"

namespace tavren::desktop {
namespace {

struct DebugForm {
  std::string operator()(const TicketOrigin&) const { return "Ticket"; }
  std::string operator()(const ConnectionOrigin& c) const {
    return "Connection(" + protocol::diagnostic(c.id) + ")";
  }
  std::string operator()(const PortalOrigin&) const { return "Portal"; }
};

}  // namespace

std::string origin_debug_form(const SessionOrigin& origin) {
  return std::visit(DebugForm{}, origin);
}

}  // namespace tavren::desktop
