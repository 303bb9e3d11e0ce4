#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quic/settings_bridge.hpp"

namespace tavren::quic::testing {

// Settings for one test, without touching the process environment.
inline SettingLookup lookup_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

}  // namespace tavren::quic::testing
