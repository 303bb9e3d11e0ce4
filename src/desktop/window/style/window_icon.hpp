#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "desktop/window/window_library.hpp"

namespace tavren::desktop::style {

inline constexpr std::string_view kStyleTarget = "tavren::style";

// The application icon as the program holds it: a 256 x 256 RGBA PNG.
std::span<const uint8_t> launcher_icon_png();

// A PNG as 8-bit RGBA rows, top to bottom; nothing when it does not decode, with the warning
// "the bundled icon did not decode: <the decoder's reason>".
std::optional<WindowIcon> decode_window_icon(std::span<const uint8_t> png);

}  // namespace tavren::desktop::style
