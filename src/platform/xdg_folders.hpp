#pragma once

#include <filesystem>
#include <optional>

namespace tavren::platform {

// The desktop's per-user data folder: $XDG_DATA_HOME when it holds an absolute path, else
// ~/.local/share; nothing when neither is known.
std::optional<std::filesystem::path> xdg_data_home();

}  // namespace tavren::platform
