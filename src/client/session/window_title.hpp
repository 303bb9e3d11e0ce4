#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/session/session_launch.hpp"

namespace tavren::client {

// "Tavren", then " — " and the trimmed name when it is not blank. Control characters show
// as blanks, so a name from a ticket cannot break the title bar.
std::string window_title(std::optional<std::string_view> name);

// What the title names: the ticket's desktop name unless it is blank, else the launch's
// desktop (the requested one, or the grant's).
std::string title_name(const SessionLaunch& launch, const std::optional<std::string>& desktop_name);

}  // namespace tavren::client
