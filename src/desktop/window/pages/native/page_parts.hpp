#pragma once

#include <imgui.h>

#include <optional>
#include <string_view>

#include "desktop/window/native/imgui_steering.hpp"

#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/native/palette.hpp"

namespace tavren::desktop::pages {

// The frame the pages draw their cards in: white, rounded, a faint outline and a soft
// shadow, with inner margins. The content is drawn first on a layer above the fill, whose
// height it decides; widgets that fill the width stop at the right margin.
class CardFrame {
 public:
  explicit CardFrame(float width = 0.0f);
  ~CardFrame();
  CardFrame(const CardFrame&) = delete;
  CardFrame& operator=(const CardFrame&) = delete;

 private:
  ImDrawListSplitter layers_;
  ImVec2 start_;
  float width_ = 0.0f;
  std::optional<RegionRightEdge> right_edge_;
};

// Vertical space in points.
void add_space(float points);

// Text in a role's font and a colour, wrapping at the region's right edge when asked.
void show_text(std::string_view text, style::TextRole role, style::Colour colour, bool wrap = true);
void show_weak(std::string_view text, bool wrap = true);
void show_strong(std::string_view text);
void show_heading(std::string_view text);
void show_monospace(std::string_view text, bool wrap = true);

// The "‹ Connections" button at the top of a page; true when clicked.
bool show_back_button();

// A separator line without spacing of its own.
void show_rule();

// The accent ring around the last item while it has the keyboard focus.
void paint_focus_ring(float rounding = 9.0f);

// A selectable button of a row of choices: selected or not, sized to its label; true when
// clicked.
bool show_choice_button(std::string_view label, bool selected);

}  // namespace tavren::desktop::pages
