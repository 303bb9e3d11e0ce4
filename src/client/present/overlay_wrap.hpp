#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::client {

// How many of the overlay's characters fit across `width_px` pixels with its margins.
std::size_t overlay_columns(uint32_t width_px);

// The text in lines of at most `columns` characters (UTF-8 characters, each one cell), cut
// at the last blank that keeps a line within them; a word longer than a line is cut where
// the line ends. The blank a line was cut at is left out.
std::vector<std::string> wrap_overlay_text(std::string_view text, std::size_t columns);

}  // namespace tavren::client
