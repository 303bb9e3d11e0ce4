/*
 * Draws the content first and the card behind it afterwards, because the card's height is known
 * only once the content has been laid out. Two draw channels put the later background under the
 * earlier content, and a single placeholder item then claims the card's area in the layout.
 */
#include "desktop/window/desktops/card_frame.hpp"

#include <imgui.h>

#include "desktop/window/native/imgui_steering.hpp"
#include "desktop/window/style/native/palette.hpp"
#include "desktop/window/style/native/widgets.hpp"

namespace tavren::desktop {
namespace {

constexpr float kMarginX = 22.0f;
constexpr float kMarginY = 16.0f;
constexpr float kRounding = 12.0f;

}  // namespace

CardRect show_card_frame(const std::function<void(float content_width)>& content) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  ImDrawListSplitter layers;
  layers.Split(&draw, 2);
  layers.SetCurrentChannel(&draw, 1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + kMarginX, start.y + kMarginY));
  {
    RegionRightEdge edge(start.x + width - kMarginX);
    ImGui::BeginGroup();
    content(width - 2.0f * kMarginX);
    ImGui::EndGroup();
  }
  const ImVec2 min = start;
  // The group turns all the content into one last item, so its bottom edge gives the card's
  // height: content ending at y 200 puts the card's bottom at 216.
  const ImVec2 max(start.x + width, ImGui::GetItemRectMax().y + kMarginY);
  layers.SetCurrentChannel(&draw, 0);
  style::paint_soft_shadow(draw, ImVec2(min.x, min.y + 2.0f), ImVec2(max.x, max.y + 2.0f),
                           kRounding, 12.0f, style::kBlack.with_alpha(20));
  draw.AddRectFilled(min, max, style::kSurface.packed(), kRounding);
  draw.AddRect(min, max, style::kOutlineFaint.packed(), kRounding, 0, 1.0f);
  layers.Merge(&draw);
  // Back to the start, so that one item covers the whole card and what follows is laid out below
  // its bottom margin, not below the content.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, max.y - min.y));
  return {min.x, min.y, max.x, max.y};
}

}  // namespace tavren::desktop
