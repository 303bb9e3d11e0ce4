#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/session/session_launch.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"

namespace tavren::client {

inline constexpr uint32_t kTicketWindowWidth = 1280;
inline constexpr uint32_t kTicketWindowHeight = 720;

using TicketSessionRunner =
    std::function<Status(SessionLaunch launch, std::optional<std::string> desktop_name,
                         uint32_t width, uint32_t height)>;

// A ticket link or the path of a ticket file, read, parsed, verified against the trusted
// deployment roots and run as a session. The expiry is logged, never enforced here: the
// relay or host says what it thinks of an old ticket.
Status open_ticket_or_link(std::string_view argument);
Status open_ticket_or_link(std::string_view argument, const TicketSessionRunner& run,
                           const platform::Clock& clock);

}  // namespace tavren::client
