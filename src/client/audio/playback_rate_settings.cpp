/*
 * Turns the two optional texts into rate settings without ever failing: a text that can't be used
 * leaves its default, which is resampling on and no pinned ratio.
 */
#include "client/audio/playback_rate_settings.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "client/viewer_prefs.hpp"
#include "env/log.hpp"
#include "platform/text.hpp"

namespace tavren::client {
namespace {

// Matches the range of 0.995 to 1.005 that the drift controller keeps to.
constexpr float kPinnedPpmLimit = 5000.0F;

// A whole number text as a float; nothing for anything else, NaN included.
std::optional<float> parse_float(std::string_view text) {
  float value = 0;
  const auto* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // "200x" is refused because text is left over. Infinity does parse, and the limit in
  // pinned_ratio then refuses it.
  if (error != std::errc() || at != end || std::isnan(value)) return std::nullopt;
  return value;
}

std::optional<float> pinned_ratio(const std::optional<std::string>& rate_ppm) {
  if (!rate_ppm) return std::nullopt;
  const auto ppm = parse_float(platform::trim_unicode_space(*rate_ppm));
  if (!ppm) return std::nullopt;
  if (std::fabs(*ppm) > kPinnedPpmLimit) {
    log::warn(log::kClientAudioOutTarget,
              "TAVREN_CLIENT_AUDIO_RATE_PPM is beyond the clamp; ignoring", {{"ppm", *ppm}});
    return std::nullopt;
  }
  log::info(log::kClientAudioOutTarget,
            "audio: playback rate PINNED -- the drift controller is off", {{"ppm", *ppm}});
  // An offset of 200 gives 1.0002. An offset of 0 also pins, at exactly 1, and so still turns the
  // controller off.
  return 1.0F + *ppm / 1'000'000.0F;
}

}  // namespace

PlaybackRateSettings playback_rate_settings(const std::optional<std::string>& resample,
                                            const std::optional<std::string>& rate_ppm) {
  PlaybackRateSettings settings;
  // Only a recognised "no" word turns this off; an unknown text parses to nothing, which doesn't
  // equal false.
  settings.resample = !(resample && parse_bool_setting(*resample) == false);
  settings.pinned_ratio = pinned_ratio(rate_ppm);
  return settings;
}

PlaybackRateSettings playback_rate_settings(const PlaybackRateTexts& texts) {
  return playback_rate_settings(texts.resample, texts.rate_ppm);
}

}  // namespace tavren::client
