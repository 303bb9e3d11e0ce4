#pragma once

#include <cstdint>

#include "client/viewer_prefs.hpp"
#include "client_settings/settings_files.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// The menu's setters: each applies the choice at once and saves it for the destination
// whose preferences were loaded (installation-wide before any was). A choice that cannot
// be saved still applies, with a warning; only the number setters can fail, on a value
// out of range, and then change nothing.
class PrefSetters {
 public:
  explicit PrefSetters(ViewerPrefs& prefs, client_settings::SettingsEnv env = {})
      : prefs_(prefs), env_(env) {}

  Status set_frame_rate_cap(uint32_t fps);
  Status set_screen_count(uint16_t screens);
  void set_ten_bit(bool on);
  void set_throttle_unfocused(bool on);
  void set_full_resolution(bool on);
  void set_reduce_color(bool on);
  void set_fps_in_title(bool on);
  void set_swap_ctrl_meta(bool on);
  void set_unfocused_audio(bool mute);

 private:
  void set_bool(Pref pref, bool on);
  uint64_t now_ms() const;

  ViewerPrefs& prefs_;
  client_settings::SettingsEnv env_;
};

// The setters on this process's cells and the real settings file.
PrefSetters process_pref_setters();

}  // namespace tavren::client
