/*
 * Fills viewer preferences from named settings that a SettingReader looks up. Each helper reads
 * its variable, leaves the preference alone when the text is absent or blank, parses it, and then
 * stores the result or returns an error quoting the text. The helpers run in a fixed order and the
 * first error ends the run, so preferences stored before it stay stored. Command-line values have
 * to be in place first, because a cell that is no longer kCellUnset counts as decided.
 */
#include "client/env_overrides.hpp"

#include <fmt/format.h>

#include "client/decimal_text.hpp"
#include "client/pref_table.hpp"
#include "client/quoting.hpp"
#include "env/settings.hpp"
#include "platform/text.hpp"

namespace tavren::client {
namespace {

Error not_a_number(std::string_view variable, std::string_view trimmed) {
  return Error(fmt::format("{}={} is not a number", variable, quote_text(trimmed)));
}

// There is no kCellUnset test here; adding one would let --present win over the variable.
Status apply_present(ViewerPrefs& prefs, const SettingReader& read) {
  const auto value = read(kPresentVariable);
  if (!value) return success();
  const std::string_view trimmed = platform::trim_unicode_space(*value);
  if (trimmed.empty()) return success();
  const auto mode = parse_present_mode(trimmed);
  if (!mode) {
    return Error(
        fmt::format("{}={} (expected vsync|immediate)", kPresentVariable, quote_text(trimmed)));
  }
  prefs.store_present_mode(*mode);
  return success();
}

Status apply_max_fps(ViewerPrefs& prefs, const SettingReader& read) {
  if (prefs.cell(Pref::MaxFps) != kCellUnset) return success();
  const auto value = read(kMaxFpsVariable);
  if (!value) return success();
  const std::string_view trimmed = platform::trim_unicode_space(*value);
  // "auto" in either case leaves the cell unset, just as a blank value does.
  if (trimmed.empty() || platform::iequals_ascii(trimmed, "auto")) return success();
  const auto fps = parse_decimal_u32(trimmed);
  if (!fps) return not_a_number(kMaxFpsVariable, trimmed);
  // The number still goes through the flag's setter, and a refusal there is returned like a parse
  // error.
  return set_max_fps_flag(prefs, *fps);
}

Status apply_max_monitors(ViewerPrefs& prefs, const SettingReader& read) {
  if (prefs.cell(Pref::MaxMonitors) != kCellUnset) return success();
  const auto value = read(kMaxMonitorsVariable);
  if (!value) return success();
  const std::string_view trimmed = platform::trim_unicode_space(*value);
  if (trimmed.empty()) return success();
  // 65536 does not fit in 16 bits, so it is reported as not a number and never reaches the setter.
  const auto screens = parse_decimal_u16(trimmed);
  if (!screens) return not_a_number(kMaxMonitorsVariable, trimmed);
  return set_max_monitors_flag(prefs, *screens);
}

Status apply_bool(ViewerPrefs& prefs, const BoolPrefRow& row, const SettingReader& read) {
  if (prefs.cell(row.pref) != kCellUnset) return success();
  const auto value = read(row.variable);
  if (!value || platform::trim_unicode_space(*value).empty()) return success();
  // Trimming above serves only the blank test: the parser and the error message both get the text
  // as it was read.
  const auto on = parse_bool_setting(*value);
  if (!on) {
    return Error(fmt::format("{}={} (expected true|false)", row.variable, quote_text(*value)));
  }
  prefs.store(row.pref, bool_cell(*on));
  return success();
}

}  // namespace

SettingReader process_setting_reader() {
  return [](std::string_view name) { return env::read_setting(name); };
}

Status apply_env_overrides(ViewerPrefs& prefs, const SettingReader& read) {
  TAVREN_RETURN_IF_ERROR(apply_present(prefs, read));
  TAVREN_RETURN_IF_ERROR(apply_max_fps(prefs, read));
  TAVREN_RETURN_IF_ERROR(apply_max_monitors(prefs, read));
  for (const BoolPrefRow& row : bool_pref_rows()) {
    TAVREN_RETURN_IF_ERROR(apply_bool(prefs, row, read));
  }
  return success();
}

Status apply_env_overrides() {
  return apply_env_overrides(viewer_prefs(), process_setting_reader());
}

}  // namespace tavren::client
