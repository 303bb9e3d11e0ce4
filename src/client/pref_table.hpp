#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/viewer_prefs.hpp"
#include "client_settings/choices.hpp"

namespace tavren::client {

// One yes/no preference: its variable, how the settings file remembers it, how a menu
// choice is saved, and what is said when that saving fails.
struct BoolPrefRow {
  Pref pref;
  std::string_view variable;
  std::optional<bool> (*remembered)(const client_settings::Settings&, std::string_view key);
  Status (*save)(client_settings::OptionalKey key, bool value, uint64_t now_ms,
                 const client_settings::SettingsEnv& env);
  std::string_view save_warning;
};

inline constexpr std::string_view kMaxFpsVariable = "TAVREN_CLIENT_MAX_FPS";
inline constexpr std::string_view kMaxMonitorsVariable = "TAVREN_CLIENT_MAX_MONITORS";
inline constexpr std::string_view kPresentVariable = "TAVREN_CLIENT_PRESENT";

// The seven booleans in the order the environment is read.
const std::array<BoolPrefRow, 7>& bool_pref_rows();
const BoolPrefRow& bool_pref_row(Pref pref);

}  // namespace tavren::client
