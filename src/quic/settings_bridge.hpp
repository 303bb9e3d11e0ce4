#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.hpp"

namespace tavren::quic {

// The tunable-setting lookup as this module sees it: a name in, its text or nothing out.
inline std::optional<std::string> read_setting(std::string_view name) {
  return platform::env_text(name);
}

// Builders take the lookup as a parameter so that tests can hand in their own values.
using SettingLookup = std::function<std::optional<std::string>(std::string_view)>;

inline SettingLookup default_lookup() {
  return [](std::string_view name) { return read_setting(name); };
}

}  // namespace tavren::quic
