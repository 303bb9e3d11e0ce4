/*
 * Fills the viewer's preferences and codec choice from what the settings file holds for one
 * destination. Each numeric or on/off loader first asks whether the preference is pinned and, if
 * so, leaves it alone; otherwise it looks the value up by the destination's key and stores it if
 * usable. Missing or unusable values never stop the load; they leave the preference as it was. At
 * the end the number of screens and its source are logged and the destination's use is recorded.
 */
#include "client/remembered_prefs.hpp"

#include <string>

#include "client/pref_table.hpp"
#include "client_settings/choices.hpp"
#include "client_settings/settings_file.hpp"
#include "env/log.hpp"
#include "platform/text.hpp"

namespace tavren::client {
namespace {

namespace cs = client_settings;

// Every look-up reads the file afresh: another viewer or the launcher may have changed it.
class RememberedChoices {
 public:
  // The key is copied but the environment is held by reference, so env must outlive this object.
  RememberedChoices(std::string_view key, const cs::SettingsEnv& env) : key_(key), env_(env) {}

  // The getter receives freshly loaded settings and the key, and decides itself how the two
  // combine.
  template <typename Getter>
  auto get(Getter getter) const {
    return getter(cs::load_client_settings(env_), key_);
  }
  std::string_view key() const { return key_; }

  // Names the first place that has a value: a pin, then this machine's entry, then the
  // installation's setting. An entry without max_monitors falls through to the installation's
  // setting.
  std::string_view screens_source(bool pinned) const {
    if (pinned) return "a flag or the environment";
    const cs::Settings settings = cs::load_client_settings(env_);
    const auto entry = settings.destinations.find(std::string(key_));
    if (entry != settings.destinations.end() && entry->second.max_monitors) {
      return "remembered for this machine";
    }
    if (settings.max_monitors) return "this installation's setting";
    return "the built-in default";
  }

 private:
  std::string key_;
  const cs::SettingsEnv& env_;
};

void load_max_fps(ViewerPrefs& prefs, const RememberedChoices& remembered) {
  if (prefs.fix_pinned(Pref::MaxFps)) return;
  const auto fps = remembered.get(cs::effective_max_fps);
  if (!fps) return;
  // Both ends of the range are allowed. A value outside it is dropped with a warning, not clamped,
  // so the earlier cap stays.
  if (*fps < 1 || *fps > kMaxFpsLimit) {
    log::warn(log::kViewerPrefsTarget, "ignoring an out-of-range saved frame-rate cap",
              {{"error", max_fps_out_of_range(*fps)}});
    return;
  }
  prefs.store(Pref::MaxFps, *fps);
}

void load_max_monitors(ViewerPrefs& prefs, const RememberedChoices& remembered) {
  if (prefs.fix_pinned(Pref::MaxMonitors)) return;
  const auto screens = remembered.get(cs::effective_max_monitors);
  if (!screens) return;
  if (*screens < 1 || *screens > kMaxMonitorsLimit) {
    log::warn(log::kViewerPrefsTarget, "ignoring an out-of-range saved screen count",
              {{"error", max_monitors_out_of_range(*screens)}});
    return;
  }
  prefs.store(Pref::MaxMonitors, *screens);
}

void load_bool(ViewerPrefs& prefs, Pref pref, const RememberedChoices& remembered) {
  if (prefs.fix_pinned(pref)) return;
  // The test is for a saved value, not for its truth, so a remembered "off" is stored too.
  if (const auto on = remembered.get(bool_pref_row(pref).remembered)) {
    prefs.store(pref, bool_cell(*on));
  }
}

// Every path ends in check_remembered: a missing, blank, "auto" or unrecognized name passes
// nullopt, which leaves the codec to negotiation, and a parsed name is accepted or refused there.
void load_codec(CodecPreference& codecs, const RememberedChoices& remembered) {
  const auto text = remembered.get(cs::effective_codec);
  // Trimming comes before the comparison, so " auto " counts as "auto".
  const std::string trimmed(text ? platform::trim_unicode_space(*text) : std::string_view());
  if (trimmed.empty() || trimmed == "auto") {
    (void)codecs.check_remembered(std::nullopt);
    return;
  }
  const auto codec = parse_codec_name(trimmed);
  if (!codec) {
    log::warn(log::kViewerPrefsTarget,
              "the remembered codec name is not recognized; negotiating instead",
              {{"host", remembered.key()}, {"codec", trimmed}});
    (void)codecs.check_remembered(std::nullopt);
    return;
  }
  const Status checked = codecs.check_remembered(*codec);
  if (checked.ok()) {
    log::info(log::kViewerPrefsTarget, "client: codec pinned for this machine",
              {{"host", remembered.key()}, {"codec", protocol::name(*codec)}});
  } else {
    log::warn(log::kViewerPrefsTarget,
              "the remembered codec is not one this client can decode; negotiating instead",
              {{"host", remembered.key()},
               {"codec", protocol::name(*codec)},
               {"error", checked.error().full()}});
  }
}

void log_screens(const ViewerPrefs& prefs, bool pinned, const RememberedChoices& remembered) {
  log::info(log::kViewerPrefsTarget, "client: how many of the host's screens to ask for",
            {{"host", remembered.key()},
             {"screens", prefs.max_monitors()},
             {"source", remembered.screens_source(pinned)}});
}

// A failed save is logged at debug level and goes no further, since the viewer can run without
// this record. The time comes from env's clock, so the caller controls it.
void record_use(std::string_view key, const cs::SettingsEnv& env) {
  const uint64_t now_ms = platform::unix_millis(env.clock.wall_now());
  const Status saved = cs::save_destination_use(key, now_ms, env);
  if (!saved.ok()) {
    log::debug(log::kViewerPrefsTarget, "could not record this destination's last use",
               {{"error", saved.error().full()}});
  }
}

}  // namespace

void load_viewer_prefs(ViewerPrefs& prefs, CodecPreference& codecs, std::string_view key,
                       const cs::SettingsEnv& env) {
  // The destination is set before any preference is loaded.
  prefs.remember_destination(key);
  const RememberedChoices remembered(key, env);
  load_max_fps(prefs, remembered);
  load_bool(prefs, Pref::MuteUnfocused, remembered);
  load_max_monitors(prefs, remembered);
  load_codec(codecs, remembered);
  // This must follow load_max_monitors, because it logs the count that prefs holds by then.
  log_screens(prefs, prefs.fix_pinned(Pref::MaxMonitors), remembered);
  for (const Pref pref : {Pref::TenBit, Pref::ThrottleUnfocused, Pref::FullResolution,
                          Pref::ReduceColor, Pref::SwapCtrlMeta, Pref::FpsInTitle}) {
    load_bool(prefs, pref, remembered);
  }
  // Recorded last, after every remembered choice has been read.
  record_use(key, env);
}

// Runs the same load on the objects that viewer_prefs() and codec_preference() return.
void load_viewer_prefs(std::string_view key) {
  load_viewer_prefs(viewer_prefs(), codec_preference(), key);
}

}  // namespace tavren::client
