#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "client_settings/launcher_updates.hpp"
#include "client_settings/settings.hpp"

namespace tavren::desktop::settings_page {

// What a new viewer session starts with, as the settings page shows it.
struct NextSessionOptions {
  std::uint32_t frame_rate = 30;
  std::uint16_t screens = 1;
  std::optional<std::string> codec;  // nothing: automatic
  bool ten_bit = false;
  bool play_in_background = false;
  bool reduce_colour = false;
  bool slow_down_in_background = false;

  friend bool operator==(const NextSessionOptions&, const NextSessionOptions&) = default;
};

// The installation-wide fields of the file, with the page's defaults for unset ones.
NextSessionOptions read_next_session_options(const client_settings::Settings& settings);

// The change from `before` to `now`, for the locked update that writes only what changed.
client_settings::SessionDefaultsPatch session_defaults_patch(const NextSessionOptions& now,
                                                             const NextSessionOptions& before);

// "1 (default)", "2", ...: the default count marked.
std::string screens_label(std::uint16_t screens);
// "30 fps (default)", "60 fps".
std::string frame_rate_label(std::uint32_t frame_rate);

// The stored codec names the pages offer after "Automatic", in order.
std::span<const char* const> codec_names();
// "Automatic" for none, else the codec's display name.
std::string codec_choice_label(const std::optional<std::string>& codec);

}  // namespace tavren::desktop::settings_page
