#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/viewer_prefs.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// Looks a setting up by name; nothing when absent or not valid Unicode.
using SettingReader = std::function<std::optional<std::string>(std::string_view name)>;

// The process's setting lookup: environment, older name, machine settings file.
SettingReader process_setting_reader();

// Fills the cells the command line left unset from the TAVREN_CLIENT_ variables (the
// present mode even when --present set it). The first bad value ends it with its error.
Status apply_env_overrides(ViewerPrefs& prefs, const SettingReader& read);
Status apply_env_overrides();

}  // namespace tavren::client
