#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavren::client {

// RGBA pixels, rows from the top with no gap.
struct OverlayBitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// The seven row bytes of a 5 × 7 glyph, top row first; bit 0x10 is the leftmost column.
// Characters without a glyph (space included) give seven zero rows.
std::array<uint8_t, 7> overlay_glyph(char32_t character);

// The lines as white doubled glyphs in 12 × 16 cells on a translucent black panel with a
// 6-pixel margin; nothing without lines. Lines are UTF-8; a byte that starts no valid
// character counts as one blank character.
std::optional<OverlayBitmap> render_overlay_text(const std::vector<std::string>& lines);

}  // namespace tavren::client
