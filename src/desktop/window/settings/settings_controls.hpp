#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavren::desktop::settings_page {

inline constexpr float kSwitchHeight = 24.0f;

// The on/off switch: a 44 x 24 track and knob, then "On" or "Off". A click, or Space or
// Enter while focused, flips `value`; true when it did.
bool show_on_off_switch(bool& value, std::string_view label);

// A row of selectable buttons, one per value; true when another value was chosen.
bool show_segmented_choice(std::string_view id, std::span<const std::uint32_t> values,
                           std::span<const std::string> labels, std::uint32_t& value);

// The "video-codec" drop-down: "Automatic" and the codecs by their display names.
bool show_codec_drop_down(std::optional<std::string>& codec);

}  // namespace tavren::desktop::settings_page
