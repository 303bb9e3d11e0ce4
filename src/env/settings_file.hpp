#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"

namespace tavren::env {

// What the machine settings file holds, keyed by the full setting name.
struct SettingsOverlay {
  std::filesystem::path path;  // the file that was tried, used or not
  std::unordered_map<std::string, std::string> values;
};

// A readable settings document: its values and, in order, why any entry was not used.
struct ParsedSettings {
  std::unordered_map<std::string, std::string> values;
  std::vector<std::string> notes;
};

// The machine-wide data folder: the program-data folder followed by "Tavren".
std::filesystem::path machine_data_dir();

// `TAVREN_SETTINGS_FILE` when set, otherwise settings.toml in the machine data folder.
std::filesystem::path machine_settings_path();

// Reads the settings file once; every failure is logged and leaves no values.
SettingsOverlay load_machine_settings();

// The error is the TOML reader's own text.
Result<ParsedSettings> parse_machine_settings(std::string_view text);

// A float as its shortest round-trip text, positional, no exponent ("2", "-0", "NaN").
std::string setting_text_of_float(double value);

}  // namespace tavren::env
