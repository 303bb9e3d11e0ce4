#pragma once

#include <filesystem>
#include <optional>

namespace tavren::platform {

// Where the application-data folders are when their variables are unset: the known folders
// on Windows, /etc and the XDG base folders here.
std::filesystem::path default_program_data_dir();
std::optional<std::filesystem::path> default_local_app_data_dir();
std::optional<std::filesystem::path> default_roaming_app_data_dir();

}  // namespace tavren::platform
