#pragma once

#include <string>
#include <string_view>

#include "client_settings/settings.hpp"
#include "platform/error.hpp"

namespace tavren::client_settings {

// The strict reading of a whole client settings file; the error is the JSON reader's.
Result<Settings> parse_client_settings_json(std::string_view bytes);

// The file's pretty layout; fails only on a text that is not UTF-8.
Result<std::string> format_client_settings(const Settings& settings);

}  // namespace tavren::client_settings
