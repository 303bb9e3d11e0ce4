#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "client/media_settings.hpp"
#include "client/session/session_launch.hpp"
#include "platform/error.hpp"
#include "protocol/net_address.hpp"

namespace tavren::client {

// The runs that start a session: `connect` and `open` show it in the viewer's window, the
// capture saves its pictures.
Status connect_with_broker(const protocol::SocketAddress& broker, std::string tenant,
                           std::string credential, std::string desktop, uint32_t width,
                           uint32_t height);
Status capture_with_broker(const protocol::SocketAddress& broker, std::string tenant,
                           std::string credential, std::string desktop,
                           const std::filesystem::path& output, const MediaSettings& media);
Status run_session_from_ticket(SessionLaunch launch, std::optional<std::string> desktop_name,
                               uint32_t width, uint32_t height);

}  // namespace tavren::client
