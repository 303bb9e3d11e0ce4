#pragma once

#include <optional>
#include <string>

namespace tavren::client {

// How the playback rate may be steered, from TAVREN_CLIENT_AUDIO_RESAMPLE and
// TAVREN_CLIENT_AUDIO_RATE_PPM.
struct PlaybackRateSettings {
  bool resample = true;
  // The fixed ratio when the offset pins it; the drift controller is then off.
  std::optional<float> pinned_ratio;
};

// Logs the pinned rate, or the refusal of an offset beyond +-5000 ppm.
PlaybackRateSettings playback_rate_settings(const std::optional<std::string>& resample,
                                            const std::optional<std::string>& rate_ppm);

// The same from the setting lookup.
PlaybackRateSettings read_playback_rate_settings();

}  // namespace tavren::client
