#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "desktop/viewer/session_origin.hpp"
#include "platform/spawned_program.hpp"

namespace tavren::desktop {

// One viewer the launcher started, kept in the window's list and polled every frame.
// Dropping it leaves the viewer running.
struct LaunchedSession {
  platform::SpawnedProgram child;
  // The ticket's expiry, when the ticket had already expired by the local clock at launch.
  std::optional<std::uint64_t> expired_at_launch;
  std::optional<std::filesystem::path> log;  // the session log, when one could be made
  std::optional<std::string> host;           // learned from the log
  SessionOrigin origin;
  std::chrono::steady_clock::time_point started_at;
  std::optional<std::chrono::steady_clock::time_point> last_scan;
};

// What one poll found.
struct StillRunning {};
struct EndedCleanly {};
struct SessionFailed {
  std::string message;  // the finished sentence for the user
};
using SessionPoll = std::variant<StillRunning, EndedCleanly, SessionFailed>;

}  // namespace tavren::desktop
