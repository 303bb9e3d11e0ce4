#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/mutex.hpp"

namespace tavren::client {

// How a frame reaches the screen.
enum class PresentMode : uint32_t {
  Vsync = 0,      // wait for the display's refresh
  Immediate = 1,  // draw at once, tearing allowed
};

// "Vsync", "Immediate".
std::string_view name(PresentMode mode);

// The viewer preferences that have a cell of their own (the present mode has its own).
enum class Pref : uint8_t {
  MaxFps,
  MaxMonitors,
  TenBit,
  ThrottleUnfocused,
  FullResolution,
  ReduceColor,
  FpsInTitle,
  SwapCtrlMeta,
  MuteUnfocused,
};
inline constexpr size_t kPrefCount = 9;

inline constexpr uint32_t kDefaultMaxFps = 30;
inline constexpr uint32_t kMaxFpsLimit = 240;
inline constexpr uint16_t kMaxMonitorsLimit = 4;

// Boolean cells hold 0 (unset), 1 (on) or 2 (off).
inline constexpr uint32_t kCellUnset = 0;
inline constexpr uint32_t kCellOn = 1;
inline constexpr uint32_t kCellOff = 2;
inline constexpr uint32_t bool_cell(bool on) {
  return on ? kCellOn : kCellOff;
}

// The process-wide preference cells: each read and written whole, from any thread.
class ViewerPrefs {
 public:
  uint32_t cell(Pref pref) const { return cells_[index(pref)].load(std::memory_order_relaxed); }
  void store(Pref pref, uint32_t value) {
    cells_[index(pref)].store(value, std::memory_order_relaxed);
  }
  PresentMode present_mode() const {
    return static_cast<PresentMode>(present_.load(std::memory_order_relaxed));
  }
  void store_present_mode(PresentMode mode) {
    present_.store(static_cast<uint32_t>(mode), std::memory_order_relaxed);
  }

  // What readers use: the cell, or the built-in default for an unset one.
  uint32_t max_fps() const;
  uint16_t max_monitors() const;  // capped at 4
  bool is_on(Pref pref) const;

  // Whether a flag or the environment set the preference before the settings file was
  // first consulted; decided from the cell at the first call, then fixed.
  bool fix_pinned(Pref pref);

  // The first destination whose preferences were loaded; later keys are ignored.
  void remember_destination(std::string_view key);
  std::optional<std::string> destination_key() const;

 private:
  static size_t index(Pref pref) { return static_cast<size_t>(pref); }

  std::array<std::atomic<uint32_t>, kPrefCount> cells_{};
  std::atomic<uint32_t> present_{0};
  // 0 undecided, 1 not pinned, 2 pinned.
  std::array<std::atomic<uint8_t>, kPrefCount> pinned_{};
  mutable platform::Mutex key_mutex_;
  std::string destination_key_ TAVREN_GUARDED_BY(key_mutex_);
};

// The cells of this process.
ViewerPrefs& viewer_prefs();

// The default of a boolean preference when its cell is unset.
bool default_on(Pref pref);

// The command line's setters; the two number setters refuse a value out of range.
Status set_max_fps_flag(ViewerPrefs& prefs, uint32_t fps);
Status set_max_monitors_flag(ViewerPrefs& prefs, uint16_t screens);
void set_present_mode_flag(ViewerPrefs& prefs, PresentMode mode);
void set_mute_unfocused_flag(ViewerPrefs& prefs, bool mute);
void record_fps_pinned(ViewerPrefs& prefs);

// "--max-fps 0 is out of range (1..=240)", "--max-monitors 5 is out of range (1..=4)".
std::string max_fps_out_of_range(uint32_t fps);
std::string max_monitors_out_of_range(uint32_t screens);

// Trimmed and compared in ASCII lower case; nothing when not recognised.
std::optional<bool> parse_bool_setting(std::string_view text);
std::optional<PresentMode> parse_present_mode(std::string_view text);

}  // namespace tavren::client
