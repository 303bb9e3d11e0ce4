#pragma once

#include <cstddef>
#include <vector>

namespace tavren::desktop {

// ImGui's item id.
using WidgetId = unsigned int;

// An item's rectangle on the screen.
struct FocusRect {
  float min_x = 0;
  float min_y = 0;
  float max_x = 0;
  float max_y = 0;
};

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
  void insert_last_item(std::size_t at);
  // Adds an item that was not drawn this frame (a row outside the view), at `at` (a count of
  // items taken from `size` earlier) or at the end.
  void add(WidgetId id, FocusRect rect);
  void insert(std::size_t at, WidgetId id, FocusRect rect);
  std::size_t size() const { return items_.size(); }
  // Whether Tab moves the focus in this frame: the items are needed only then.
  bool moves() const { return step_ != 0; }
  // After the page has drawn: moves the focus on a Tab press. Returns the id focused, if the
  // focus moved.
  WidgetId finish();

 private:
  struct Item {
    WidgetId id;
    FocusRect rect;
  };
  WidgetId focused_at_start_ = 0;
  int step_ = 0;  // +1 Tab, -1 Shift+Tab
  std::vector<Item> items_;
};

}  // namespace tavren::desktop
