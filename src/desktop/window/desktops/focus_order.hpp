#pragma once

#include <imgui.h>

#include <cstddef>
#include <vector>

namespace tavren::desktop {

// Tab and Shift+Tab over the page's rows and buttons in the order they are drawn. ImGui 1.86
// tabs between text fields only, so the page lists its focusable items each frame and moves
// the focus itself. The focus stays ImGui's own (its navigation id): nothing is kept here
// between frames.
class FocusOrder {
 public:
  // Before the page draws: what holds the focus now, and whether Tab was pressed.
  FocusOrder();
  // Adds the last item drawn.
  void add_last_item();
  // Adds an item that was not drawn this frame (a row outside the view), at `at` (a count of
  // items taken from `size` earlier) or at the end.
  void add(ImGuiID id, ImVec2 min, ImVec2 max);
  void insert(std::size_t at, ImGuiID id, ImVec2 min, ImVec2 max);
  std::size_t size() const { return items_.size(); }
  // After the page has drawn: moves the focus on a Tab press. Returns the id focused, if the
  // focus moved.
  ImGuiID finish();

 private:
  struct Item {
    ImGuiID id;
    ImVec2 min;
    ImVec2 max;
  };
  ImGuiID focused_at_start_ = 0;
  int step_ = 0;  // +1 Tab, -1 Shift+Tab
  std::vector<Item> items_;
};

}  // namespace tavren::desktop
