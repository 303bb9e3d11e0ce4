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

// The two settings' texts as the program read them at start. Each output that opens reads
// them afresh, so that its lines say what it plays with.
struct PlaybackRateTexts {
  std::optional<std::string> resample;  // TAVREN_CLIENT_AUDIO_RESAMPLE
  std::optional<std::string> rate_ppm;  // TAVREN_CLIENT_AUDIO_RATE_PPM
};

// Logs the pinned rate, or the refusal of an offset beyond +-5000 ppm.
PlaybackRateSettings playback_rate_settings(const std::optional<std::string>& resample,
                                            const std::optional<std::string>& rate_ppm);
PlaybackRateSettings playback_rate_settings(const PlaybackRateTexts& texts);

}  // namespace tavren::client
