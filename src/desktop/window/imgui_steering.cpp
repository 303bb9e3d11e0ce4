/*
 * Puts Dear ImGui's internal state behind small functions for focus, scrolling, popups, ids and
 * region edges. They work on the global context, which must exist, and many of them on the current
 * window, so those belong between its Begin and End. RegionRightEdge and OutOfImGuiTabbing change
 * state for a scope and put it back in their destructors.
 */
#include "desktop/window/native/imgui_steering.hpp"

#include <imgui_internal.h>

namespace tavren::desktop {
namespace {

// A store and how to free it: a hook's callback cannot capture.
struct KeptStore {
  void* store;
  void (*free)(void* store);
};

}  // namespace

ImGuiID keyboard_focus_id() {
  const ImGuiContext& g = *GImGui;
  // An item being used, such as a field typed into, wins over the one navigation rests on.
  return g.ActiveId != 0 ? g.ActiveId : g.NavId;
}

ImGuiID navigation_focus_id() {
  return GImGui->NavId;
}

ImGuiID last_item_id() {
  return GImGui->LastItemData.ID;
}

bool keyboard_focus_shown() {
  return ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
}

bool item_is_typed_into() {
  // Being active isn't enough, since a dragged slider is active too. The text state keeps the id
  // of its last field, so that alone wouldn't do either.
  return ImGui::IsItemActive() && ImGui::GetActiveID() == GImGui->InputTextState.ID;
}

void move_keyboard_focus(ImGuiID id, ImVec2 min, ImVec2 max) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGuiContext& g = *GImGui;
  // An item still active would go on taking the keys after the focus had moved.
  if (g.ActiveId != 0) ImGui::ClearActiveID();
  ImGui::SetFocusID(id, window);
  g.NavDisableHighlight = false;
  // Stops a resting mouse from highlighting another item until it moves again.
  g.NavDisableMouseHover = true;
  ImGui::ScrollToBringRectIntoView(window, ImRect(min, max));
}

bool navigation_just_moved_to(ImGuiID id) {
  return GImGui->NavJustMovedToId == id;
}

void scroll_into_view(ImVec2 min, ImVec2 max) {
  ImGui::ScrollToBringRectIntoView(ImGui::GetCurrentWindow(), ImRect(min, max));
}

CardPress card_button(ImGuiID id, ImVec2 min, ImVec2 max) {
  const ImRect bb(min, max);
  ImGui::ItemAdd(bb, id);
  CardPress press;
  // The press itself only moves the focus; the caller receives the hovered and held states. The
  // flag makes it count on mouse down, not on release.
  if (ImGui::ButtonBehavior(bb, id, &press.hovered, &press.held, ImGuiButtonFlags_PressedOnClick)) {
    ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
  }
  return press;
}

ImGuiID current_id_scope() {
  return ImGui::GetCurrentWindow()->IDStack.back();
}

void push_id_scope(ImGuiID id) {
  ImGui::PushOverrideID(id);
}

OutOfImGuiTabbing::OutOfImGuiTabbing() {
  ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
}

OutOfImGuiTabbing::~OutOfImGuiTabbing() {
  ImGui::PopItemFlag();
}

VerticalSpan visible_span() {
  const ImRect& view = ImGui::GetCurrentWindow()->ClipRect;
  return {view.Min.y, view.Max.y};
}

std::optional<VerticalSpan> navigation_scoring_span() {
  const ImGuiContext& g = *GImGui;
  if (!g.NavMoveScoringItems || g.NavWindow != ImGui::GetCurrentWindow()) return std::nullopt;
  return VerticalSpan{g.NavScoringRect.Min.y, g.NavScoringRect.Max.y};
}

RegionRightEdge::RegionRightEdge(float x) {
  ImGuiWindow& window = *ImGui::GetCurrentWindow();
  work_right_ = window.WorkRect.Max.x;
  content_right_ = window.ContentRegionRect.Max.x;
  // The destructor restores whichever window is current then, so the guard must end in the window
  // it began in.
  window.WorkRect.Max.x = x;
  window.ContentRegionRect.Max.x = x;
}

RegionRightEdge::~RegionRightEdge() {
  ImGuiWindow& window = *ImGui::GetCurrentWindow();
  window.WorkRect.Max.x = work_right_;
  window.ContentRegionRect.Max.x = content_right_;
}

float region_right_edge() {
  return ImGui::GetContentRegionMaxAbs().x;
}

float work_right_edge() {
  return ImGui::GetCurrentWindow()->WorkRect.Max.x;
}

float drawn_content_height() {
  const ImGuiWindow& window = *ImGui::GetCurrentWindow();
  // Measures what this frame has submitted so far, while laid_out_content_height gives the size
  // ImGui took from the frame before.
  return window.DC.CursorMaxPos.y - window.DC.CursorStartPos.y;
}

float laid_out_content_height() {
  return ImGui::GetCurrentWindow()->ContentSize.y;
}

bool topmost_popup_is_current() {
  const ImGuiContext& g = *GImGui;
  return !g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window == ImGui::GetCurrentWindow();
}

void close_popup_if_open(const char* id) {
  ImGuiContext& g = *GImGui;
  // The id depends on the id stack, so call this in the scope the popup was opened from.
  const ImGuiID popup = ImGui::GetID(id);
  for (int n = 0; n < g.OpenPopupStack.Size; ++n) {
    if (g.OpenPopupStack[n].PopupId == popup) {
      // Closes the popups stacked above this one as well.
      ImGui::ClosePopupToLevel(n, true);
      return;
    }
  }
}

bool modal_backdrop_darkening() {
  return ImGui::GetTopMostPopupModal() != nullptr && GImGui->DimBgRatio < 1.0f;
}

ImGuiID hash_bytes(const void* data, std::size_t size, ImGuiID seed) {
  return ImHashData(data, size, seed);
}

int read_utf8_character(unsigned int* codepoint, const char* at, const char* end) {
  return ImTextCharFromUtf8(codepoint, at, end);
}

void* context_store(ImGuiID owner) {
  for (const ImGuiContextHook& hook : GImGui->Hooks) {
    if (hook.Owner == owner) return static_cast<const KeptStore*>(hook.UserData)->store;
  }
  return nullptr;
}

// Takes over the store and frees it when the context shuts down. Keep one store per owner:
// context_store returns the first it finds.
void keep_context_store(ImGuiID owner, void* store, void (*free)(void* store)) {
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Owner = owner;
  hook.UserData = new KeptStore{store, free};
  hook.Callback = [](ImGuiContext*, ImGuiContextHook* self) {
    auto* kept = static_cast<KeptStore*>(self->UserData);
    kept->free(kept->store);
    delete kept;
  };
  // ImGui copies the hook, so the local one may go out of scope.
  ImGui::AddContextHook(GImGui, &hook);
}

}  // namespace tavren::desktop
