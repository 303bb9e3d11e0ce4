#pragma once

#include <filesystem>
#include <optional>

namespace tavren::platform {

// The full path of the running program as the system reports it; nothing when it cannot
// be read.
std::optional<std::filesystem::path> executable_path();

}  // namespace tavren::platform
