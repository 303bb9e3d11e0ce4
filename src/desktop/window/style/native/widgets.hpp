#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "desktop/window/style/native/palette.hpp"

namespace tavren::desktop::style {

// The state a list row's chip shows.
enum class RowState : uint8_t { Idle, Connected, InUseByYou, InUse, Connecting, Offline, Saved };

std::string_view row_state_label(RowState state);

struct ChipResponse {
  bool hovered = false;
  // A Connecting chip pulses: the window must draw the next frame at once.
  bool animating = false;
};

// A rounded chip: the state's marker and label on its colour at alpha 26.
ChipResponse show_status_chip(RowState state);

// A rounded label; hover only.
bool show_badge(std::string_view text, Colour fill, Colour text_colour);

struct ButtonResponse {
  bool clicked = false;
  bool hovered = false;
};

// The window's push button: primary (white on accent) or secondary (text on white).
ButtonResponse show_action_button(std::string_view text, bool primary);

// A square button with a downward chevron and a tooltip.
ButtonResponse show_menu_arrow_button(std::string_view id, bool primary, std::string_view tooltip);

// Paints the background of the last item as a button; true when it drew the pressed look.
bool paint_button_frame(ImDrawList& draw, ImVec2 min, ImVec2 max, bool primary);

// A full-width coloured box with wrapping text: amber for a warning, green otherwise.
void show_notice(std::string_view text, bool warning);

// A dialog's title line: 20 points in the heading face, then 4 points of space.
void show_dialog_title(std::string_view text);

// Text with extra space after every glyph (ImGui has no letter spacing of its own).
void show_letter_spaced_text(std::string_view text, float spacing, Colour colour);

// The accent outline around the last item while it has the keyboard focus.
void paint_focus_outline(float rounding);

// A soft shadow under a rounded rectangle, made of layered rectangles (ImGui has no blur).
void paint_soft_shadow(ImDrawList& draw, ImVec2 min, ImVec2 max, float rounding, float blur,
                       Colour colour);

}  // namespace tavren::desktop::style
