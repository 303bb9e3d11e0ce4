/*
 * Building blocks that the pages call while ImGui has a frame under way; they draw into whichever
 * window is current. The text helpers all end in one function that sets font, colour and wrapping
 * for a single item and then restores them. A card instead spans a scope: its constructor opens a
 * group on an upper draw layer, and its destructor measures that group, paints the background
 * below it and claims the space. It must therefore be destroyed in the window it was created in,
 * with whatever the content pushed or began already closed.
 */
#include "desktop/window/pages/native/page_parts.hpp"

#include <algorithm>
#include <string>

#include "desktop/window/style/native/widgets.hpp"
#include "desktop/window/style/native/window_style.hpp"

namespace tavren::desktop::pages {
namespace {

const ImVec2 kCardMargin(22.0f, 16.0f);
constexpr float kCardRounding = 12.0f;

const char* end_of(std::string_view text) {
  return text.data() + text.size();
}

}  // namespace

// A width of zero or less takes all the room there is, and a larger one is cut to it: with 600
// available, 400 stays 400 and 800 becomes 600. A 400 wide card starting at x = 100 has its
// content between 122 and 478.
CardFrame::CardFrame(float width) {
  start_ = ImGui::GetCursorScreenPos();
  const float available = ImGui::GetContentRegionAvail().x;
  width_ = width > 0.0f ? std::min(width, available) : available;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Channel 1 is merged after channel 0, so content recorded first still ends up on top of the
  // fill that the destructor adds.
  layers_.Split(draw, 2);
  layers_.SetCurrentChannel(draw, 1);
  right_edge_.emplace(start_.x + width_ - kCardMargin.x);
  ImGui::Indent(kCardMargin.x);
  ImGui::SetCursorScreenPos(ImVec2(start_.x + kCardMargin.x, start_.y + kCardMargin.y));
  ImGui::BeginGroup();
}

CardFrame::~CardFrame() {
  ImGui::EndGroup();
  // The group began one margin below the card's top, so content 100 high gives a card of 16 + 100
  // + 16 = 132.
  const float bottom = ImGui::GetItemRectMax().y + kCardMargin.y;
  ImGui::Unindent(kCardMargin.x);
  right_edge_.reset();
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  layers_.SetCurrentChannel(&draw, 0);
  const ImVec2 end(start_.x + width_, bottom);
  style::paint_soft_shadow(draw, ImVec2(start_.x, start_.y + 2.0f), ImVec2(end.x, end.y + 2.0f),
                           kCardRounding, 12.0f, style::kBlack.with_alpha(20));
  draw.AddRectFilled(start_, end, style::kSurface.packed(), kCardRounding);
  draw.AddRect(start_, end, style::kOutlineFaint.packed(), kCardRounding, 0, 1.0f);
  layers_.Merge(&draw);
  // Going back to the corner and claiming the whole card as one item makes the layout continue
  // below the bottom margin, not just below the content.
  ImGui::SetCursorScreenPos(start_);
  ImGui::Dummy(ImVec2(width_, bottom - start_.y));
}

void add_space(float points) {
  // The item spacing after the previous item counts towards the space.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - spacing + points);
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

void show_text(std::string_view text, style::TextRole role, style::Colour colour, bool wrap) {
  style::FontScope face(role);
  ImGui::PushStyleColor(ImGuiCol_Text, colour.vec());
  if (wrap) ImGui::PushTextWrapPos(0.0f);
  // The text is not a format string, so a "%" in a path shows as it is, and the explicit end means
  // the view needs no terminating null.
  ImGui::TextUnformatted(text.data(), end_of(text));
  if (wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void show_weak(std::string_view text, bool wrap) {
  show_text(text, style::TextRole::Body, style::kTextWeak, wrap);
}

void show_strong(std::string_view text) {
  show_text(text, style::TextRole::Body, style::kText);
}

void show_heading(std::string_view text) {
  show_text(text, style::TextRole::Heading, style::kText);
}

void show_monospace(std::string_view text, bool wrap) {
  show_text(text, style::TextRole::Monospace, style::kText, wrap);
}

bool show_back_button() {
  return style::show_action_button("\u2039 Connections", false).clicked;
}

void show_rule() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = region_right_edge();
  ImGui::GetWindowDrawList()->AddLine(at, ImVec2(right, at.y), style::kOutlineFaint.packed(), 1.0f);
  // A line put on the draw list takes no room in the layout; this item does.
  ImGui::Dummy(ImVec2(0.0f, 1.0f));
}

// Call it straight after the widget, before another item is submitted: the rectangle is the last
// item's. The radius grows by the same 3 as the ring's offset, 9 to 12, so the corners stay
// parallel.
void paint_focus_ring(float rounding) {
  const bool keyboard = keyboard_focus_shown();
  const bool typing = item_is_typed_into();
  if (!keyboard && !typing) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  // 2 wide, its inner edge 2 outside the item.
  ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - 3.0f, min.y - 3.0f),
                                      ImVec2(max.x + 3.0f, max.y + 3.0f), style::kAccent.packed(),
                                      rounding + 3.0f, 0, 2.0f);
}

bool show_choice_button(std::string_view label, bool selected) {
  // The copy supplies the terminating null that the ImGui calls below rely on. The label is also
  // the widget's ID, so two choices in one ID scope need different labels.
  const std::string text(label);
  const ImVec2 size(ImGui::CalcTextSize(text.c_str()).x + 2.0f * style::kButtonPaddingX,
                    style::kMinInteractiveHeight);
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, style::kWidgetRounding);
  // A selectable reaches half the item spacing past its size on each side, which would
  // close the gaps between the buttons and put the first outside the row's margin.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
  const bool clicked = ImGui::Selectable(text.c_str(), selected, 0, size);
  ImGui::PopStyleVar(3);
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(min, max,
                                      (selected ? style::kAccent : style::kOutlineRest).packed(),
                                      style::kWidgetRounding, 0, 1.0f);
  // The outline above is only drawn, not submitted as an item, so the last item here is still the
  // selectable.
  paint_focus_ring(style::kWidgetRounding);
  return clicked;
}

}  // namespace tavren::desktop::pages
