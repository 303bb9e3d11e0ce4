#pragma once

#include <filesystem>
#include <optional>

namespace tavren::platform {

// The machine-wide program-data folder: `ProgramData` when it is set and valid text,
// otherwise /etc (this machine's counterpart of C:\ProgramData).
std::filesystem::path program_data_dir();

// The user's local application-data folder: `LOCALAPPDATA` as given, otherwise
// $XDG_STATE_HOME or ~/.local/state; nothing when none of them is known.
std::optional<std::filesystem::path> local_app_data_dir();

// The user's roaming application-data folder: `APPDATA` as given, otherwise
// $XDG_CONFIG_HOME or ~/.config; nothing when none of them is known.
std::optional<std::filesystem::path> roaming_app_data_dir();

}  // namespace tavren::platform
