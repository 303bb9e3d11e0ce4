/*
 * Applies a menu choice to the live preference cells, then saves it under the current
 * destination's key. The yes/no setters all go through set_bool, which takes the save function and
 * the warning from the preference table. A failed save is only logged, so the cells and the
 * settings file can differ afterwards.
 */
#include "client/pref_setters.hpp"

#include "client/pref_table.hpp"
#include "client_settings/choices.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

namespace cs = client_settings;

void warn_unsaved(const Status& saved, std::string_view warning) {
  if (!saved.ok())
    log::warn(log::kViewerPrefsTarget, std::string(warning), {{"error", saved.error().full()}});
}

}  // namespace

uint64_t PrefSetters::now_ms() const {
  return platform::unix_millis(env_.clock.wall_now());
}

Status PrefSetters::set_frame_rate_cap(uint32_t fps) {
  // Returning here, ahead of the save, keeps a refused value out of the settings file.
  TAVREN_RETURN_IF_ERROR(set_max_fps_flag(prefs_, fps));
  const auto key = prefs_.destination_key();
  warn_unsaved(cs::save_destination_max_fps(key, fps, now_ms(), env_),
               "the frame-rate choice applies now but could not be saved");
  return success();
}

Status PrefSetters::set_screen_count(uint16_t screens) {
  TAVREN_RETURN_IF_ERROR(set_max_monitors_flag(prefs_, screens));
  const auto key = prefs_.destination_key();
  warn_unsaved(cs::save_destination_max_monitors(key, screens, now_ms(), env_),
               "the screen-count choice applies now but could not be saved");
  return success();
}

// The pref must have a row in the table, since the lookup has no fallback.
void PrefSetters::set_bool(Pref pref, bool on) {
  prefs_.store(pref, bool_cell(on));
  const BoolPrefRow& row = bool_pref_row(pref);
  const auto key = prefs_.destination_key();
  warn_unsaved(row.save(key, on, now_ms(), env_), row.save_warning);
}

void PrefSetters::set_ten_bit(bool on) {
  set_bool(Pref::TenBit, on);
}
void PrefSetters::set_throttle_unfocused(bool on) {
  set_bool(Pref::ThrottleUnfocused, on);
}
void PrefSetters::set_full_resolution(bool on) {
  set_bool(Pref::FullResolution, on);
}
void PrefSetters::set_reduce_color(bool on) {
  set_bool(Pref::ReduceColor, on);
}
void PrefSetters::set_fps_in_title(bool on) {
  set_bool(Pref::FpsInTitle, on);
}
void PrefSetters::set_swap_ctrl_meta(bool on) {
  set_bool(Pref::SwapCtrlMeta, on);
}
// True means silence here: the argument goes unchanged into MuteUnfocused.
void PrefSetters::set_unfocused_audio(bool mute) {
  set_bool(Pref::MuteUnfocused, mute);
}

// Each call makes a new object, but all of them refer to the same cells.
PrefSetters process_pref_setters() {
  return PrefSetters(viewer_prefs());
}

}  // namespace tavren::client
