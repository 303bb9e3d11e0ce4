#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "env/settings.hpp"

namespace tavren::quic {

// The tunable-setting lookup: environment, older name, then the machine settings file.
inline std::optional<std::string> read_setting(std::string_view name) {
  return env::read_setting(name);
}

// Builders take the lookup as a parameter so that tests can hand in their own values.
using SettingLookup = std::function<std::optional<std::string>(std::string_view)>;

inline SettingLookup default_lookup() {
  return [](std::string_view name) { return read_setting(name); };
}

}  // namespace tavren::quic
