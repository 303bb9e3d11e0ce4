/*
 * Collects one frame's focusable items in Tab order and moves the focus along them. The
 * constructor records the focus and the key press before drawing, the page adds its items while it
 * draws, and finish looks up the recorded item and focuses its neighbour.
 */
#include "desktop/window/desktops/focus_order.hpp"

#include <imgui.h>

#include <algorithm>

#include "desktop/window/native/imgui_steering.hpp"

namespace tavren::desktop {

FocusOrder::FocusOrder() {
  // A text field being edited holds the focus as the active item.
  focused_at_start_ = keyboard_focus_id();
  const ImGuiIO& io = ImGui::GetIO();
  // Tab together with Ctrl or Alt is left alone. The last argument accepts key repeats, so holding
  // Tab keeps stepping.
  if (!io.KeyCtrl && !io.KeyAlt && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab), true)) {
    step_ = io.KeyShift ? -1 : 1;
  }
}

namespace {

FocusRect last_item_rect() {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  return {min.x, min.y, max.x, max.y};
}

}  // namespace

void FocusOrder::add_last_item() {
  items_.push_back({last_item_id(), last_item_rect()});
}

void FocusOrder::insert_last_item(std::size_t at) {
  insert(at, last_item_id(), last_item_rect());
}

void FocusOrder::add(WidgetId id, FocusRect rect) {
  items_.push_back({id, rect});
}

void FocusOrder::insert(std::size_t at, WidgetId id, FocusRect rect) {
  // A position past the end is clamped and appends, since inserting beyond a vector's end is
  // undefined.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(at, items_.size())),
                {id, rect});
}

WidgetId FocusOrder::finish() {
  if (step_ == 0 || items_.empty()) return 0;
  const auto at = std::find_if(items_.begin(), items_.end(),
                               [&](const Item& item) { return item.id == focused_at_start_; });
  const auto count = static_cast<std::ptrdiff_t>(items_.size());
  // If the focus was on no listed item, Tab starts at the first one and Shift+Tab at the last.
  std::ptrdiff_t next = 0;
  if (at != items_.end()) {
    // Adding the count keeps the sum from going negative: with 5 items, Shift+Tab on the first
    // gives (0 - 1 + 5) % 5 = 4, and Tab on the last gives (4 + 1 + 5) % 5 = 0.
    next = ((at - items_.begin()) + step_ + count) % count;
  } else if (step_ < 0) {
    next = count - 1;
  }
  const Item& target = items_[static_cast<std::size_t>(next)];
  move_keyboard_focus(target.id, ImVec2(target.rect.min_x, target.rect.min_y),
                      ImVec2(target.rect.max_x, target.rect.max_y));
  return target.id;
}

}  // namespace tavren::desktop
