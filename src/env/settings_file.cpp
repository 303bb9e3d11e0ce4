/*
 * Turns a TOML file into a map from prefixed setting names to text values. The path comes from the
 * environment or the program-data folder; the bytes are read, checked as UTF-8 and parsed, and
 * each top-level entry is then either stored or explained in a note. A failure to read or parse
 * leaves the map empty, while an unusable entry costs only itself. No state is kept between calls,
 * so a caller that wants a single load has to hold on to the result.
 */
#include "env/settings_file.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "env/log.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/native_path.hpp"
#include "platform/text.hpp"

namespace tavren::env {
namespace {

bool is_setting_key(std::string_view key) {
  // A quoted TOML key may be empty, and all_of is true of an empty range, so this case needs its
  // own answer.
  if (key.empty()) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    // Plain ASCII ranges: the answer does not depend on the locale, and the bytes of an accented
    // letter are refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The name to suggest for a key written with its prefix: every leading TAVREN_, then
// every leading VESK_, taken off.
std::string unprefixed_name(std::string_view upper) {
  // The loops take off repeats as well: "TAVREN_TAVREN_VESK_LOG" ends as "log".
  while (upper.starts_with("TAVREN_"))
    upper.remove_prefix(7);
  while (upper.starts_with("VESK_"))
    upper.remove_prefix(5);
  return platform::ascii_lower(upper);
}

// The kind word of a value that is not a setting's value; nothing for one that is.
std::optional<std::string_view> unusable_kind(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      return "datetime";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
    case toml::node_type::integer:
    case toml::node_type::floating_point:
    case toml::node_type::boolean:
      return std::nullopt;
    // What remains is a table, either a [section] or an inline one, so settings cannot be nested.
    default:
      return "table";
  }
}

// Call this only for a node that unusable_kind lets through: once string, integer and float are
// ruled out, the last line takes the node for a boolean, and as_boolean() is null for other kinds.
std::string value_text(const toml::node& node) {
  if (const auto* text = node.as_string()) return text->get();
  if (const auto* integer = node.as_integer()) return fmt::format("{}", integer->get());
  if (const auto* number = node.as_floating_point()) return setting_text_of_float(number->get());
  return node.as_boolean()->get() ? "true" : "false";
}

std::string toml_error_text(const toml::parse_error& error) {
  const auto& where = error.source().begin;
  return fmt::format("{} (line {}, column {})", error.description(), where.line, where.column);
}

// The sorted, quoted list of stored names: ["TAVREN_A", "TAVREN_B"].
std::string names_list(const std::unordered_map<std::string, std::string>& values) {
  std::vector<std::string> names;
  names.reserve(values.size());
  for (const auto& [name, value] : values)
    names.push_back(fmt::format("\"{}\"", name));
  // The map iterates in no set order; unsorted, the same file could be logged differently from run
  // to run.
  std::sort(names.begin(), names.end());
  return fmt::format("[{}]", fmt::join(names, ", "));
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  TAVREN_ASSIGN_OR_RETURN(auto bytes, platform::read_file(path));
  if (!platform::is_valid_utf8(bytes)) return Error("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace

std::filesystem::path machine_data_dir() {
  return platform::program_data_dir() / "Tavren";
}

std::filesystem::path machine_settings_path() {
  if (auto chosen = platform::env_native("TAVREN_SETTINGS_FILE")) {
    return platform::path_from_native(*chosen);
  }
  return machine_data_dir() / "settings.toml";
}

std::string setting_text_of_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation without a precision is the shortest text that reads back the same.
  char buffer[400];
  // Fixed notation writes every zero out: 1e300 takes 301 digits and 5e-324 takes 326 characters,
  // so 400 leaves room and the error code needs no look.
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

Result<ParsedSettings> parse_machine_settings(std::string_view text) {
  toml::table document;
  try {
    document = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return Error(toml_error_text(error));
  }

  // The node pointers look into document, which has to stay alive and unchanged until the loop
  // below is done.
  std::vector<std::pair<std::string, const toml::node*>> entries;
  for (const auto& [key, node] : document)
    entries.emplace_back(std::string(key.str()), &node);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  ParsedSettings parsed;
  for (const auto& [key, node] : entries) {
    if (!is_setting_key(key)) {
      parsed.notes.push_back(fmt::format("{}: a key is letters, digits and _ only", key));
      continue;
    }
    const std::string upper = platform::ascii_upper(key);
    // The upper-cased key is tested, so "tavren_log" is turned away too, with "log" suggested.
    if (upper.starts_with("TAVREN_") || upper.starts_with("VESK_")) {
      parsed.notes.push_back(fmt::format("{}: write the setting's name without its prefix ({})",
                                         key, unprefixed_name(upper)));
      continue;
    }
    if (auto kind = unusable_kind(*node)) {
      parsed.notes.push_back(fmt::format(
          "{}: a {} is not a setting's value (a string, number or boolean is)", key, *kind));
      continue;
    }
    // Keys that differ only in case meet under one name, and the last in byte order wins: with FPS
    // = 30 and fps = 60, TAVREN_FPS becomes "60".
    parsed.values.insert_or_assign("TAVREN_" + upper, value_text(*node));
  }
  return parsed;
}

SettingsOverlay load_machine_settings() {
  // The path is filled in before anything can fail, so every early return still names the file
  // tried.
  SettingsOverlay overlay{machine_settings_path(), {}};
  const auto& path = overlay.path;

  auto text = read_text_file(path);
  if (!text) {
    // Having no file is an ordinary state and passes without a log line.
    if (platform::io_error_kind(text.error()) == platform::IoErrorKind::NotFound) return overlay;
    log::error(log::kEnvTarget,
               "settings: the settings file is there and cannot be read; nothing in it applies",
               {{"path", path}, {"error", text.error().full()}});
    return overlay;
  }

  auto parsed = parse_machine_settings(*text);
  if (!parsed) {
    log::error(log::kEnvTarget,
               "settings: the settings file is not valid TOML; nothing in it applies",
               {{"path", path}, {"error", parsed.error().full()}});
    return overlay;
  }

  for (const auto& note : parsed->notes) {
    log::warn(log::kEnvTarget,
              fmt::format("settings: a line in the settings file was not used: {}", note),
              {{"path", path}});
  }
  log::info(log::kEnvTarget,
            "settings: read the machine settings file (the environment wins over it)",
            {{"path", path}, {"settings", names_list(parsed->values)}});
  // Moved only after the log line above has listed the names from the same map.
  overlay.values = std::move(parsed->values);
  return overlay;
}

}  // namespace tavren::env
