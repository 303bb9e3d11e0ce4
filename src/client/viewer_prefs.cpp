/*
 * Reads, sets and parses the viewer's preferences, which live in one process-wide object of atomic
 * cells. A cell of 0 means unset, and the readers replace it with a default, so a setter must
 * never store 0 as a real value. Pinning records once whether a preference already had a value, so
 * it has to be decided before other sources fill the cells. The destination key is text and is
 * guarded by a mutex instead.
 */
#include "client/viewer_prefs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text.hpp"

namespace tavren::client {
namespace {

constexpr uint8_t kUndecided = 0;
constexpr uint8_t kNotPinned = 1;
constexpr uint8_t kPinned = 2;

std::string lower_trimmed(std::string_view text) {
  return platform::ascii_lower(platform::trim_unicode_space(text));
}

}  // namespace

std::string_view name(PresentMode mode) {
  return mode == PresentMode::Immediate ? "Immediate" : "Vsync";
}

bool default_on(Pref pref) {
  return pref == Pref::FullResolution || pref == Pref::MuteUnfocused;
}

uint32_t ViewerPrefs::max_fps() const {
  const uint32_t value = cell(Pref::MaxFps);
  return value == kCellUnset ? kDefaultMaxFps : value;
}

uint16_t ViewerPrefs::max_monitors() const {
  const uint32_t value = cell(Pref::MaxMonitors);
  if (value == kCellUnset) return 1;
  // The cap is applied before narrowing to 16 bits: a stored 65537 gives 4, where narrowing first
  // would give 1.
  return static_cast<uint16_t>(std::min<uint32_t>(value, kMaxMonitorsLimit));
}

bool ViewerPrefs::is_on(Pref pref) const {
  const uint32_t value = cell(pref);
  // An unset cell follows the default: a preference that defaults to on is off only when its cell
  // says off, and the others are on only when it says on.
  return default_on(pref) ? value != kCellOff : value == kCellOn;
}

bool ViewerPrefs::fix_pinned(Pref pref) {
  auto& flag = pinned_[index(pref)];
  uint8_t expected = kUndecided;
  const uint8_t decided = cell(pref) != kCellUnset ? kPinned : kNotPinned;
  // One caller wins the exchange and its decision stands. For a later or losing caller the
  // exchange fails and writes the earlier decision into expected, so everyone returns the same
  // answer even if the cell has changed since.
  if (flag.compare_exchange_strong(expected, decided)) return decided == kPinned;
  return expected == kPinned;
}

void ViewerPrefs::remember_destination(std::string_view key) {
  platform::MutexLock lock(key_mutex_);
  // An empty key leaves the slot open, so the next non-empty key is the one kept.
  if (destination_key_.empty()) destination_key_ = key;
}

std::optional<std::string> ViewerPrefs::destination_key() const {
  platform::MutexLock lock(key_mutex_);
  if (destination_key_.empty()) return std::nullopt;
  return destination_key_;
}

ViewerPrefs& viewer_prefs() {
  static ViewerPrefs prefs;
  return prefs;
}

std::string max_fps_out_of_range(uint32_t fps) {
  return fmt::format("--max-fps {} is out of range ({}..={})", fps, 1, kMaxFpsLimit);
}

std::string max_monitors_out_of_range(uint32_t screens) {
  return fmt::format("--max-monitors {} is out of range (1..={})", screens, kMaxMonitorsLimit);
}

Status set_max_fps_flag(ViewerPrefs& prefs, uint32_t fps) {
  // Refusing 0 also keeps the unset marker out of the cell, where it would read back as the
  // default of 30.
  if (fps < 1 || fps > kMaxFpsLimit) return Error(max_fps_out_of_range(fps));
  prefs.store(Pref::MaxFps, fps);
  return success();
}

Status set_max_monitors_flag(ViewerPrefs& prefs, uint16_t screens) {
  if (screens < 1 || screens > kMaxMonitorsLimit) return Error(max_monitors_out_of_range(screens));
  prefs.store(Pref::MaxMonitors, screens);
  return success();
}

void set_present_mode_flag(ViewerPrefs& prefs, PresentMode mode) {
  prefs.store_present_mode(mode);
}

void set_mute_unfocused_flag(ViewerPrefs& prefs, bool mute) {
  prefs.store(Pref::MuteUnfocused, bool_cell(mute));
}

void record_fps_pinned(ViewerPrefs& prefs) {
  (void)prefs.fix_pinned(Pref::MaxFps);
}

std::optional<bool> parse_bool_setting(std::string_view text) {
  // Trimming and lower-casing make " Yes " match "yes"; an empty text matches no word and gives
  // nothing.
  const std::string word = lower_trimmed(text);
  if (word == "1" || word == "true" || word == "yes" || word == "on") return true;
  if (word == "0" || word == "false" || word == "no" || word == "off") return false;
  return std::nullopt;
}

std::optional<PresentMode> parse_present_mode(std::string_view text) {
  const std::string word = lower_trimmed(text);
  if (word == "auto" || word == "vsync") return PresentMode::Vsync;
  if (word == "immediate" || word == "lowlatency" || word == "low-latency") {
    return PresentMode::Immediate;
  }
  return std::nullopt;
}

}  // namespace tavren::client
