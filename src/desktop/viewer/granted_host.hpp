#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::desktop {

// The viewer's event when the broker grants it a session; its fields begin with the
// session and the host.
inline constexpr std::string_view kGrantedMessage = "session granted; opening media";

// The host of the first line that is the viewer's own grant event, as its logger writes
// it: a time stamp, INFO, the target vesk_client, the message, then session= and host=.
// Text that a host controls (a desktop name in another line) cannot pass for it.
std::optional<std::string> granted_host(const std::vector<std::string>& lines);

}  // namespace tavren::desktop
