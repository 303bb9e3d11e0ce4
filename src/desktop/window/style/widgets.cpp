/*
 * Draws the window's chips, badges, buttons, notices and titles on ImGui's immediate-mode draw
 * lists. A widget here usually submits an ImGui item first, a Dummy or an InvisibleButton, which
 * takes the layout space and the input, and then paints over that item's rectangle if
 * painter_visible allows it. Helpers that ask about the last item must therefore run before
 * another item is submitted. The frames of chips and buttons come from the shape cache, keyed by
 * look and size, while text, the pulsing ring and the focus outlines are drawn anew each frame.
 */
#include "desktop/window/style/native/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "desktop/window/native/imgui_steering.hpp"
#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/native/shape_cache.hpp"
#include "desktop/window/style/native/window_style.hpp"

namespace tavren::desktop::style {
namespace {

// Dot and Ring are part of the cached chip; PulsingRing changes with time, so it is drawn over the
// chip each frame.
enum class Marker : uint8_t { Dot, Ring, PulsingRing };

// The kinds of cached shapes.
enum class ShapeKind : std::uint32_t { Button, Chip };

// Packs a look into one number: the kind in bits 0 to 3, the variant from bit 4 and the flags in
// bits 12 to 14. A Connecting chip gives 1 | 4 << 4 = 65; a primary, hovered, unpressed button
// gives 4096 + 8192 = 12288. Kinds must stay below 16 and variants below 256, or the fields
// overlap and different looks of one size would share a cached shape.
std::uint32_t look_of(ShapeKind kind, std::uint32_t variant, bool a = false, bool b = false,
                      bool c = false) {
  return std::uint32_t(kind) | variant << 4 | std::uint32_t(a) << 12 | std::uint32_t(b) << 13 |
         std::uint32_t(c) << 14;
}

struct ChipLook {
  std::string_view label;
  Colour colour;
  Marker marker;
};

// Indexed by the numeric value of RowState, so the rows must keep that enum's order and a new
// state needs its row here.
constexpr std::array<ChipLook, 7> kChips{{
    {"Idle", kGreen, Marker::Dot},
    {"Connected", kAccent, Marker::Dot},
    {"In use by you", kAccent, Marker::Ring},
    {"In use", kAmber, Marker::Dot},
    {"Connecting", kAmber, Marker::PulsingRing},
    {"Offline", kGrey, Marker::Dot},
    {"Saved", kGrey, Marker::Dot},
}};

// Text is handed to ImGui as a begin and end pair because a string_view need not be
// zero-terminated.
const char* begin_of(std::string_view text) {
  return text.data();
}
const char* end_of(std::string_view text) {
  return text.data() + text.size();
}

ImVec2 text_extent(ImFont* face, std::string_view text) {
  return face->CalcTextSizeA(face->FontSize, FLT_MAX, 0.0f, begin_of(text), end_of(text));
}

// The keyboard has moved the focus to the last item (not only a click).
bool has_keyboard_focus() {
  return keyboard_focus_shown();
}

// Pressed: held with the pointer, or focused and held with Space (ImGui makes both active).
bool item_pressed() {
  return ImGui::IsItemActive();
}

// Drawn only while the window's painter shows anything.
bool painter_visible() {
  // The painters pack their colours directly instead of asking ImGui for them, so the style's
  // Alpha does not reach them; without this test they would still show at alpha 0.
  return ImGui::GetStyle().Alpha > 0.0f && ImGui::IsItemVisible();
}

// Empty text stops here because an empty view may hold a null pointer, and ImGui takes a null end
// to mean zero-terminated text.
void paint_label(ImDrawList& draw, ImFont* face, ImVec2 at, Colour colour, std::string_view text) {
  if (text.empty()) return;
  draw.AddText(face, face->FontSize, at, colour.packed(), begin_of(text), end_of(text));
}

// Also sets the hand cursor while hovered. The clicked flag stays false here; callers take it from
// InvisibleButton.
ButtonResponse response_of_last_item() {
  ButtonResponse response;
  response.hovered = ImGui::IsItemHovered();
  if (response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return response;
}

void paint_focus_ring(ImVec2 min, ImVec2 max) {
  // Grown by 2 and stroked 2 wide outside that edge.
  const ImVec2 grow(3.0f, 3.0f);
  // A stroke is centred on its path, so 3 points of growth put the 2-wide line about 2 to 4 points
  // outside the item. The radius grows by the same 3, from 9 to 12, to keep the corners parallel.
  ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - grow.x, min.y - grow.y),
                                      ImVec2(max.x + grow.x, max.y + grow.y), kAccent.packed(),
                                      kButtonRounding + 3.0f, 0, 2.0f);
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view row_state_label(RowState state) {
  return kChips[size_t(state)].label;
}

ChipResponse show_status_chip(RowState state) {
  const ChipLook& look = kChips[size_t(state)];
  ImFont* face = font(TextRole::Chip);
  const ImVec2 label = text_extent(face, look.label);
  // The 34 points are 24 before the label, which hold the marker, and 10 after it; the 8 are 4
  // above and 4 below.
  const ImVec2 size(label.x + 34.0f, label.y + 8.0f);
  ImGui::Dummy(size);
  // Filled in before the visibility test, so a Connecting chip reports that it animates even when
  // nothing of it is painted.
  ChipResponse response{ImGui::IsItemHovered(), look.marker == Marker::PulsingRing};
  if (!painter_visible()) return response;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  const bool pulsing = look.marker == Marker::PulsingRing;
  // The state settles both colour and marker, so it is enough as the variant. Anything else the
  // lambda came to depend on would have to enter the key, or a stale shape would be pasted.
  paint_cached(draw, min, {look_of(ShapeKind::Chip, std::uint32_t(state)), size.x, size.y},
               [&](ImDrawList& chip) {
                 // ImGui limits a radius to about half the shorter side, so 255 gives fully round
                 // ends at any chip height.
                 chip.AddRectFilled(ImVec2(0.0f, 0.0f), size, look.colour.with_alpha(26).packed(),
                                    255.0f);
                 const ImVec2 centre(14.0f, size.y / 2.0f);
                 if (look.marker == Marker::Dot) {
                   chip.AddCircleFilled(centre, 4.0f, look.colour.packed(), 16);
                 } else if (look.marker == Marker::Ring) {
                   chip.AddCircle(centre, 4.0f, look.colour.packed(), 16, 2.0f);
                 }
               });
  // The radius swings between 3.5 and 4.5 points, about once a second since |sin(3t)| repeats
  // every pi/3. In the cached shape it would freeze at its first size.
  if (pulsing) {
    const float t = float(ImGui::GetTime());
    draw.AddCircle(ImVec2(min.x + 14.0f, (min.y + max.y) / 2.0f),
                   std::fabs(std::sin(3.0f * t)) + 3.5f, look.colour.packed(), 16, 2.0f);
  }
  paint_label(draw, face, ImVec2(min.x + 24.0f, min.y + 4.0f), kText, look.label);
  return response;
}

bool show_badge(std::string_view text, Colour fill, Colour text_colour) {
  ImFont* face = font(TextRole::Chip);
  const ImVec2 label = text_extent(face, text);
  // Twice the label's inset of 10 and 4 points used below, which centres the text.
  ImGui::Dummy(ImVec2(label.x + 20.0f, label.y + 8.0f));
  const bool hovered = ImGui::IsItemHovered();
  if (!painter_visible()) return hovered;
  const ImVec2 min = ImGui::GetItemRectMin();
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  draw.AddRectFilled(min, ImGui::GetItemRectMax(), fill.packed(), 12.0f);
  paint_label(draw, face, ImVec2(min.x + 10.0f, min.y + 4.0f), text_colour, text);
  return hovered;
}

void paint_soft_shadow(ImDrawList& draw, ImVec2 min, ImVec2 max, float rounding, float blur,
                       Colour colour) {
  // Layers from the widest and faintest in to the shape itself; together they reach about
  // the colour's alpha under the shape.
  const int layers = std::max(2, int(std::lround(blur / 3.0f)));
  // A blur of 6 gives 2 layers, so alpha 46 becomes 23 for each; blended over one another they
  // reach about 44 where they overlap.
  const float alpha_each = float(colour.a) / float(layers);
  // A shadow's edge is soft already: its layers need no anti-aliased fringe.
  const ImDrawListFlags flags = draw.Flags;
  draw.Flags &= ~ImDrawListFlags_AntiAliasedFill;
  for (int i = 0; i < layers; ++i) {
    // With blur 6 and 2 layers the growth is 3 points, then 1.5. The radius grows by the same
    // amount, so the layers' corners stay concentric.
    const float grow = blur / 2.0f * (1.0f - float(i) / float(layers));
    const ImVec2 g(grow, grow);
    // The clamp keeps a layer at alpha 1 or more, since a share below 1 would be cut to 0 and
    // vanish.
    draw.AddRectFilled(ImVec2(min.x - g.x, min.y - g.y), ImVec2(max.x + g.x, max.y + g.y),
                       colour.with_alpha(uint8_t(std::clamp(alpha_each, 1.0f, 255.0f))).packed(),
                       rounding + grow);
  }
  // The list belongs to the caller, whose later shapes need their own flags back.
  draw.Flags = flags;
}

namespace {

// A button's frame with its top left corner at the origin.
void paint_button_look(ImDrawList& draw, ImVec2 max, bool primary, bool hovered, bool pressed) {
  // The result is kept under a key made from these arguments, so nothing here may read the mouse,
  // the time or other ImGui state.
  const ImVec2 min(0.0f, 0.0f);
  const auto outline = [&] {
    const Colour colour = hovered ? kAccent : kOutlineRest;
    draw.AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                 colour.packed(), kButtonRounding, 0, 1.0f);
  };
  // The pressed look is flat, without shadow or edge lines; callers add to it by moving their
  // label or chevron down one point.
  if (pressed) {
    draw.AddRectFilled(min, max, (primary ? kAccentPressed : kSurfacePressed).packed(),
                       kButtonRounding);
    if (!primary) outline();
    return;
  }
  // Painted first so that the body covers its middle. Moved down 2 and grown by up to 3, it
  // reaches 1 point above the button and 5 below, outside the item's rectangle.
  paint_soft_shadow(draw, ImVec2(min.x, min.y + 2.0f), ImVec2(max.x, max.y + 2.0f), kButtonRounding,
                    6.0f, kBlack.with_alpha(primary ? 46 : 24));
  const Colour body =
      primary ? (hovered ? kAccentHover : kAccent) : (hovered ? kSurfaceHover : kSurface);
  draw.AddRectFilled(min, max, body.packed(), kButtonRounding);
  draw.AddLine(ImVec2(min.x + 4.0f, min.y + 1.5f), ImVec2(max.x - 4.0f, min.y + 1.5f),
               (primary ? kPrimaryTopLight : kSecondaryTopLight).packed(), 1.0f);
  draw.AddLine(ImVec2(min.x + 4.0f, max.y - 1.5f), ImVec2(max.x - 4.0f, max.y - 1.5f),
               kBlack.with_alpha(primary ? 40 : 14).packed(), 1.0f);
  // Last, so that the body and the edge lines do not cover it.
  if (!primary) outline();
}

}  // namespace

bool paint_button_frame(ImDrawList& draw, ImVec2 min, ImVec2 max, bool primary) {
  const bool hovered = ImGui::IsItemHovered();
  const bool pressed = item_pressed();
  const ImVec2 size(max.x - min.x, max.y - min.y);
  // The flags fix every colour, so buttons of equal size and state share one shape whatever their
  // text. Size is in the key because a cached shape is moved, never stretched.
  const ShapeKey key{look_of(ShapeKind::Button, 0, primary, hovered, pressed), size.x, size.y};
  paint_cached(draw, min, key, [&](ImDrawList& scratch) {
    paint_button_look(scratch, size, primary, hovered, pressed);
  });
  return pressed;
}

ButtonResponse show_action_button(std::string_view text, bool primary) {
  ImFont* face = font(TextRole::Body);
  const ImVec2 label = text_extent(face, text);
  // One line of 15-point text gives 15 + 2 x 10 = 35, so the 40-point minimum decides the height.
  const ImVec2 size(label.x + 2.0f * kButtonPaddingX,
                    std::max(label.y + 2.0f * kButtonPaddingY, kMinInteractiveHeight));
  // The label doubles as the ImGui ID, so two buttons with the same text in one ID scope would
  // clash. A "##" suffix is no way out, as the whole text is drawn.
  const std::string id(text);
  ButtonResponse response;
  response.clicked = ImGui::InvisibleButton(id.c_str(), size);
  const ButtonResponse hover = response_of_last_item();
  response.hovered = hover.hovered;
  if (!painter_visible()) return response;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  const bool pressed = paint_button_frame(draw, min, max, primary);
  // Rounded down to whole points: a 15-point label in a 40-point button at y 100 lands on 112
  // rather than 112.5, and on 113 while pressed.
  const ImVec2 at(std::floor((min.x + max.x - label.x) / 2.0f),
                  std::floor((min.y + max.y - label.y) / 2.0f) + (pressed ? 1.0f : 0.0f));
  paint_label(draw, face, at, primary ? kSurface : kText, text);
  if (has_keyboard_focus()) paint_focus_ring(min, max);
  return response;
}

ButtonResponse show_menu_arrow_button(std::string_view id, bool primary, std::string_view tooltip) {
  const std::string name(id);
  ButtonResponse response;
  response.clicked =
      ImGui::InvisibleButton(name.c_str(), ImVec2(kMinInteractiveHeight, kMinInteractiveHeight));
  response.hovered = response_of_last_item().hovered;
  // The painting below still asks about the button, relying on ImGui to restore it as the last
  // item when the tooltip window ends.
  if (response.hovered && !tooltip.empty()) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(begin_of(tooltip), end_of(tooltip));
    ImGui::EndTooltip();
  }
  if (!painter_visible()) return response;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  const bool pressed = paint_button_frame(draw, min, max, primary);
  const ImVec2 c((min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f + (pressed ? 1.0f : 0.0f));
  const ImU32 stroke = (primary ? kSurface : kText).packed();
  // Two strokes meeting at the bottom point make a chevron 10 points wide and 5 high, centred on
  // c.
  draw.AddLine(ImVec2(c.x - 5.0f, c.y - 2.5f), ImVec2(c.x, c.y + 2.5f), stroke, 2.0f);
  draw.AddLine(ImVec2(c.x, c.y + 2.5f), ImVec2(c.x + 5.0f, c.y - 2.5f), stroke, 2.0f);
  if (has_keyboard_focus()) paint_focus_ring(min, max);
  return response;
}

void show_notice(std::string_view text, bool warning) {
  const Colour fill = warning ? kNoticeWarnFill : kNoticeOkFill;
  const Colour ink = warning ? kNoticeWarnText : kNoticeOkText;
  const ImVec2 margin(12.0f, 8.0f);
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The text goes on a channel above the fill, whose height it decides.
  draw.ChannelsSplit(2);
  // ImGui does not nest channel splits on one draw list, so a caller must not have this list split
  // already.
  draw.ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + margin.x, start.y + margin.y));
  // The wrap position is relative to the window, not the screen. With the window at x 100, the box
  // at 110 and a width of 300 it is 298, which is 398 on screen, 12 short of the box's right edge.
  ImGui::PushTextWrapPos(start.x + width - margin.x - ImGui::GetWindowPos().x);
  ImGui::PushStyleColor(ImGuiCol_Text, ink.vec());
  ImGui::TextUnformatted(begin_of(text), end_of(text));
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  // Read while the text is still the last item; its wrapped height sets the box's.
  const float bottom = ImGui::GetItemRectMax().y + margin.y;
  draw.ChannelsSetCurrent(0);
  draw.AddRectFilled(start, ImVec2(start.x + width, bottom), fill.packed(), kWidgetRounding);
  draw.ChannelsMerge();
  // Going back and submitting the whole box as one item makes the layout continue below the fill
  // rather than below the text.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, bottom - start.y));
}

void show_dialog_title(std::string_view text) {
  {
    FontScope title(TextRole::DialogTitle);
    ImGui::TextUnformatted(begin_of(text), end_of(text));
  }
  // 4 points below the title instead of the usual item spacing.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 4.0f);
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

void show_letter_spaced_text(std::string_view text, float spacing, Colour colour) {
  ImFont* face = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  float width = 0.0f;
  const char* at = begin_of(text);
  const char* end = end_of(text);
  std::string glyphs;
  // This pass only measures, so that the Dummy can reserve the space; the second loop must advance
  // in the same way or the glyphs would leave it.
  while (at < end) {
    unsigned int codepoint = 0;
    const int length = read_utf8_character(&codepoint, at, end);
    // Stops at a character that cannot be read, as a length of 0 would loop for ever.
    if (length <= 0) break;
    // Advances are stored for the face's own size and scaled to the current one: 8 at size 16
    // becomes 6 at size 12.
    width += face->GetCharAdvance(ImWchar(codepoint)) * size / face->FontSize + spacing;
    at += length;
  }
  // No space follows the last glyph: three glyphs of 6 with spacing 2 take 3 x 8 - 2 = 22.
  if (!text.empty()) width -= spacing;
  ImGui::Dummy(ImVec2(std::max(width, 0.0f), size));
  if (!painter_visible()) return;
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  ImVec2 pen = ImGui::GetItemRectMin();
  for (at = begin_of(text); at < end;) {
    unsigned int codepoint = 0;
    const int length = read_utf8_character(&codepoint, at, end);
    if (length <= 0) break;
    draw.AddText(face, size, pen, colour.packed(), at, at + length);
    pen.x += face->GetCharAdvance(ImWchar(codepoint)) * size / face->FontSize + spacing;
    at += length;
  }
}

// Unlike the buttons' ring, this one also shows while the item is active, such as a text field
// being edited, and it follows the caller's radius one point out.
void paint_focus_outline(float rounding) {
  if (!ImGui::IsItemActive() && !has_keyboard_focus()) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - 1.0f, min.y - 1.0f),
                                      ImVec2(max.x + 1.0f, max.y + 1.0f), kAccent.packed(),
                                      rounding + 1.0f, 0, 2.0f);
}

}  // namespace tavren::desktop::style
