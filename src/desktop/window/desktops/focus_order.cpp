#include "desktop/window/desktops/focus_order.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace tavren::desktop {

FocusOrder::FocusOrder() {
  const ImGuiContext& g = *GImGui;
  // A text field being edited holds the focus as the active item.
  focused_at_start_ = g.ActiveId != 0 ? g.ActiveId : g.NavId;
  const ImGuiIO& io = ImGui::GetIO();
  if (!io.KeyCtrl && !io.KeyAlt && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab), true)) {
    step_ = io.KeyShift ? -1 : 1;
  }
}

void FocusOrder::add_last_item() {
  const ImGuiContext& g = *GImGui;
  items_.push_back({g.LastItemData.ID, g.LastItemData.Rect.Min, g.LastItemData.Rect.Max});
}

void FocusOrder::add(ImGuiID id, ImVec2 min, ImVec2 max) {
  items_.push_back({id, min, max});
}

void FocusOrder::insert(std::size_t at, ImGuiID id, ImVec2 min, ImVec2 max) {
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(at, items_.size())),
                {id, min, max});
}

ImGuiID FocusOrder::finish() {
  if (step_ == 0 || items_.empty()) return 0;
  const auto at = std::find_if(items_.begin(), items_.end(),
                               [&](const Item& item) { return item.id == focused_at_start_; });
  const auto count = static_cast<std::ptrdiff_t>(items_.size());
  std::ptrdiff_t next = 0;
  if (at != items_.end()) {
    next = ((at - items_.begin()) + step_ + count) % count;
  } else if (step_ < 0) {
    next = count - 1;
  }
  const Item& target = items_[static_cast<std::size_t>(next)];
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGuiContext& g = *GImGui;
  if (g.ActiveId != 0) ImGui::ClearActiveID();
  ImGui::SetFocusID(target.id, window);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
  ImGui::ScrollToBringRectIntoView(window, ImRect(target.min, target.max));
  return target.id;
}

}  // namespace tavren::desktop
