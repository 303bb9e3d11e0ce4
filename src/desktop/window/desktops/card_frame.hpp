#pragma once

#include <functional>

namespace tavren::desktop {

// The frame the page's cards are drawn in: white, rounded, a faint border and a soft shadow,
// as wide as the region. `content` draws inside its margins and gets their width.
// Returns the card's rectangle.
struct CardRect {
  float min_x = 0;
  float min_y = 0;
  float max_x = 0;
  float max_y = 0;
};
CardRect show_card_frame(const std::function<void(float content_width)>& content);

// Narrow, stacked forms below this width (exactly this width is still wide).
inline constexpr float kNarrowBelow = 620.0f;

}  // namespace tavren::desktop
