#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/viewer/launched_session.hpp"
#include "desktop/viewer/session_origin.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"

namespace tavren::desktop {

inline constexpr std::string_view kDevCredentialVariable = "TAVREN_DEV_CREDENTIAL";
inline constexpr std::string_view kSessionLogPrefix = "session-";

// The viewer's command line, and what it reads from its environment instead.
struct ViewerCommand {
  std::vector<std::string> arguments;
  // Put in the viewer's environment; its command line holds "-" in its place, since every
  // local user can read a command line.
  std::optional<std::string> dev_credential;
};

// open <ticket file or ticket link>
ViewerCommand open_ticket_command(std::string ticket);
// connect <broker> <tenant> - <desktop>, the credential going by the environment.
ViewerCommand dev_connect_command(std::string broker, std::string tenant, std::string credential,
                                  std::string desktop);

// Starts the viewer `program` with its whole output in a new session log in `log_dir`
// (the null device without one). The error's message is the sentence for the user.
Result<LaunchedSession> launch_session_client(
    SessionOrigin origin, const std::filesystem::path& program, const ViewerCommand& command,
    const std::optional<std::filesystem::path>& log_dir,
    std::optional<std::uint64_t> expired_at_launch,
    const platform::Clock& clock = platform::system_clock());

}  // namespace tavren::desktop
