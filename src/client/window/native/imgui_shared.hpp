#pragma once

#include <SDL_mouse.h>
#include <imgui.h>

#include <cstddef>
#include <cstdint>

namespace tavren::client {

// What the viewer's two toolkit users, the menu bar and the full-screen menu, share.

// Makes one toolkit context current for a scope and puts the previous one back: the menu bar
// and the full-screen menu keep contexts of their own.
class ImGuiContextScope {
 public:
  explicit ImGuiContextScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
  }
  ~ImGuiContextScope() { ImGui::SetCurrentContext(previous_); }
  ImGuiContextScope(const ImGuiContextScope&) = delete;
  ImGuiContextScope& operator=(const ImGuiContextScope&) = delete;

 private:
  ImGuiContext* previous_;
};

// A toolkit context as the viewer's menus use it: nothing written to files, and the pointer's
// shape left to the viewer (the host's cursor). Made current; null when it cannot be made.
inline ImGuiContext* make_menu_context() {
  ImGuiContext* context = ImGui::CreateContext();
  if (context == nullptr) return nullptr;
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  return context;
}

// FNV-1a over what a frame draws, so that an unchanged picture is not painted again.
class Signature {
 public:
  void add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
      value_ = (value_ ^ bytes[i]) * 1099511628211ull;
  }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 14695981039346656037ull;
};

inline uint64_t signature_of(const ImDrawData* data) {
  Signature signature;
  if (data == nullptr) return signature.value();
  for (int i = 0; i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    signature.add(list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    signature.add(list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& command : list->CmdBuffer) {
      signature.add(&command.ClipRect, sizeof command.ClipRect);
      signature.add(&command.ElemCount, sizeof command.ElemCount);
    }
  }
  return signature.value();
}

// The toolkit counts left, right, middle; SDL left, middle, right. -1 for the others.
inline int toolkit_button(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      return -1;
  }
}

}  // namespace tavren::client
