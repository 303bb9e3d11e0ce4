/*
 * Turns the stored settings into the plain values the page edits and back into a patch, and words
 * the choices' labels. Reading settles each unset field on a default, except the codec, which
 * stays empty to mean automatic. The patch pairs every new value with the one read before the
 * edit.
 */
#include "desktop/window/settings/next_session_options.hpp"

#include <array>

#include <fmt/format.h>

#include "client_settings/codec_display_name.hpp"

namespace tavren::desktop::settings_page {
namespace {

// Both the fallback for an unset field and the value marked "(default)". The initialisers in
// NextSessionOptions repeat these numbers, so change them together.
constexpr std::uint32_t kDefaultFrameRate = 30;
constexpr std::uint16_t kDefaultScreens = 1;
constexpr std::array<const char*, 5> kCodecNames{"h264", "hevc", "av1", "vp8", "mjpeg"};

}  // namespace

NextSessionOptions read_next_session_options(const client_settings::Settings& settings) {
  NextSessionOptions options;
  options.frame_rate = settings.max_fps.value_or(kDefaultFrameRate);
  options.screens = settings.max_monitors.value_or(kDefaultScreens);
  options.codec = settings.codec;
  options.ten_bit = settings.ten_bit.value_or(false);
  // Unset means muted while the session window is not focused.
  options.play_in_background = !settings.mute_unfocused.value_or(true);
  options.reduce_colour = settings.reduce_color.value_or(false);
  options.slow_down_in_background = settings.throttle_unfocused.value_or(false);
  return options;
}

client_settings::SessionDefaultsPatch session_defaults_patch(const NextSessionOptions& now,
                                                             const NextSessionOptions& before) {
  // Filled by position: several neighbouring pairs are bools, so two swapped lines could still
  // compile and save one switch under another's field.
  return {
      {now.frame_rate, before.frame_rate},
      {now.ten_bit, before.ten_bit},
      {now.play_in_background, before.play_in_background},
      {now.reduce_colour, before.reduce_colour},
      {now.slow_down_in_background, before.slow_down_in_background},
      {now.screens, before.screens},
      {now.codec, before.codec},
  };
}

std::string screens_label(std::uint16_t screens) {
  return screens == kDefaultScreens ? fmt::format("{} (default)", screens)
                                    : fmt::format("{}", screens);
}

std::string frame_rate_label(std::uint32_t frame_rate) {
  return frame_rate == kDefaultFrameRate ? fmt::format("{} fps (default)", frame_rate)
                                         : fmt::format("{} fps", frame_rate);
}

std::span<const char* const> codec_names() {
  return kCodecNames;
}

// Only a missing value reads as "Automatic". A stored name outside kCodecNames still gets a label.
std::string codec_choice_label(const std::optional<std::string>& codec) {
  return codec ? client_settings::codec_display_name(*codec) : std::string("Automatic");
}

}  // namespace tavren::desktop::settings_page
