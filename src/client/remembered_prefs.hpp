#pragma once

#include <string_view>

#include "client/codec_preference.hpp"
#include "client/viewer_prefs.hpp"
#include "client_settings/settings_files.hpp"

namespace tavren::client {

// At the start of every session attempt: fills the cells that no flag or variable pinned
// from what the client settings file remembers for `key` (else installation-wide), decides
// the remembered codec and records the destination's use. Logs what it could not use.
void load_viewer_prefs(ViewerPrefs& prefs, CodecPreference& codecs, std::string_view key,
                       const client_settings::SettingsEnv& env = {});
void load_viewer_prefs(std::string_view key);

}  // namespace tavren::client
