#pragma once

#include <string_view>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "protocol/control/session_grant.hpp"
#include "relay/relay_endpoint.hpp"
#include "session/media_path.hpp"

namespace tavren::session {

inline constexpr std::string_view kMediaAlpn = "vesk-media/1";

struct ConnectEnvironment {
  relay::NameLookup lookup = relay::system_name_lookup();  // for relays named by host name
};

// Opens the media path a grant names: through its relay, or straight to the host verified
// by its pin (or by name against the deployment roots when the grant has none). Safe from
// any executor: it runs on a strand of its own, which the path's endpoint keeps; nothing
// stays open when it fails.
asio::awaitable<Result<MediaPath>> open_media_path(const protocol::SessionGrant& grant,
                                                   const ConnectEnvironment& environment = {});

}  // namespace tavren::session
