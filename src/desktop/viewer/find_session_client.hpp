#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavren::desktop {

inline constexpr std::string_view kViewerProgram = "tavren-client";
inline constexpr std::string_view kOlderViewerProgram = "vesk-client";

// The viewer beside the launcher: tavren-client, else the older vesk-client, else the path
// where tavren-client should be. Only the launcher's own folder is looked in, so that no
// program planted elsewhere receives a ticket or a credential; when that folder is
// unknown, the bare name, which the start then refuses.
std::filesystem::path find_session_client(
    const std::optional<std::filesystem::path>& launcher_executable);
std::filesystem::path find_session_client();

}  // namespace tavren::desktop
