#pragma once

#include <imgui.h>

#include <cstddef>
#include <optional>

// What the launcher's pages steer in Dear ImGui beyond its public interface: the keyboard
// focus and its navigation, a card as one item, the region's right edge, the page's layout,
// the popup stack and a store kept with the context. Only its source reads ImGui's internals.
namespace tavren::desktop {

// The widget that holds the keyboard: the text field being edited, else navigation's choice.
ImGuiID keyboard_focus_id();
// Navigation's choice alone; 0 when none.
ImGuiID navigation_focus_id();
// The id of the last item drawn.
ImGuiID last_item_id();
// The last item has the keyboard focus and navigation shows it (not after a mouse click).
bool keyboard_focus_shown();
// The last item is the text field being typed into.
bool item_is_typed_into();
// Moves the keyboard focus to `id` at the rectangle, as Tab would, and scrolls it into view.
void move_keyboard_focus(ImGuiID id, ImVec2 min, ImVec2 max);
// Navigation moved its choice to `id` in this frame.
bool navigation_just_moved_to(ImGuiID id);
// Scrolls the current window so that the rectangle shows.
void scroll_into_view(ImVec2 min, ImVec2 max);

// A card as one item with `id` over the rectangle: a click presses it and takes the focus.
struct CardPress {
  bool hovered = false;
  bool held = false;
};
CardPress card_button(ImGuiID id, ImVec2 min, ImVec2 max);

// The current window's id scope, which every id made in it depends on.
ImGuiID current_id_scope();
// Opens an id scope from an id made earlier (a row's), as PushID does from a text; PopID
// closes it.
void push_id_scope(ImGuiID id);

// Keeps the items drawn in its lifetime out of ImGui's own Tab order (the page's focus order
// steps to them instead).
class OutOfImGuiTabbing {
 public:
  OutOfImGuiTabbing();
  ~OutOfImGuiTabbing();
  OutOfImGuiTabbing(const OutOfImGuiTabbing&) = delete;
  OutOfImGuiTabbing& operator=(const OutOfImGuiTabbing&) = delete;
};

// A stretch of the screen's height.
struct VerticalSpan {
  float top = 0.0f;
  float bottom = 0.0f;
};
// What the current window shows.
VerticalSpan visible_span();
// While an arrow, Page or Home/End key moves the focus in the current window: the place
// navigation scores the move from.
std::optional<VerticalSpan> navigation_scoring_span();

// Narrows the current window's region to end at `x` (wrapping, widths and what is reported
// as available keep to it) for its lifetime.
class RegionRightEdge {
 public:
  explicit RegionRightEdge(float x);
  ~RegionRightEdge();
  RegionRightEdge(const RegionRightEdge&) = delete;
  RegionRightEdge& operator=(const RegionRightEdge&) = delete;

 private:
  float work_right_ = 0.0f;
  float content_right_ = 0.0f;
};

// The right edge of the current window's region, and of its work area (what widths and
// wrapping keep to), in screen coordinates.
float region_right_edge();
float work_right_edge();

// The height of what the current window drew in this frame, and the height ImGui laid the
// window out for (that of the frame before).
float drawn_content_height();
float laid_out_content_height();

// The popup on top of ImGui's stack is the current window.
bool topmost_popup_is_current();
// Takes the popup `id` (of the current window's id scope) and those above it off the stack.
void close_popup_if_open(const char* id);
// A modal's backdrop is still darkening.
bool modal_backdrop_darkening();

// ImGui's hash of bytes, and its reading of one UTF-8 character (the bytes it took).
ImGuiID hash_bytes(const void* data, std::size_t size, ImGuiID seed);
int read_utf8_character(unsigned int* codepoint, const char* at, const char* end);

// A store of `owner`'s, kept with the current context and freed by `free` when the context is
// destroyed; null until one is kept.
void* context_store(ImGuiID owner);
void keep_context_store(ImGuiID owner, void* store, void (*free)(void* store));

}  // namespace tavren::desktop
