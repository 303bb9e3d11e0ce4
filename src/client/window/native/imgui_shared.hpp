#pragma once

#include <SDL_mouse.h>
#include <imgui.h>

#include <cmath>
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

inline constexpr ImWchar kEllipsis = 0x2026;

// A window library button number's bit in a set of held buttons; none past the 32nd.
inline uint32_t button_bit(uint8_t button) {
  return button < 32 ? 1u << button : 0;
}

// The toolkit's built-in font with an ellipsis, which it lacks ("USB Passthrough…" would
// show a "?"): three of its own full stops side by side in one character's advance, a glyph
// added to the font and painted into the atlas once it is built. False when the atlas
// could not be built.
inline bool build_menu_font(ImFontAtlas& atlas) {
  ImFont* font = atlas.AddFontDefault();
  if (font == nullptr || !atlas.Build()) return false;
  const ImFontGlyph* stop = font->FindGlyphNoFallback('.');
  if (stop == nullptr || atlas.TexPixelsAlpha8 == nullptr) return true;
  const int dot_width = int(stop->X1 - stop->X0);
  const int dot_height = int(stop->Y1 - stop->Y0);
  if (dot_width <= 0 || dot_height <= 0) return true;
  const int width = 5 * dot_width;  // dot, gap, dot, gap, dot
  const float left = std::floor((stop->AdvanceX - float(width)) / 2.0f);
  const int rect = atlas.AddCustomRectFontGlyph(font, kEllipsis, width, dot_height, stop->AdvanceX,
                                                ImVec2(left, stop->Y0));
  // A second build packs the new rectangle; the full stop moves with it.
  if (!atlas.Build()) return false;
  const ImFontGlyph* packed = font->FindGlyphNoFallback('.');
  const ImFontAtlasCustomRect* place = atlas.GetCustomRectByIndex(rect);
  if (packed == nullptr || !place->IsPacked()) return true;
  unsigned char* pixels = atlas.TexPixelsAlpha8;
  const int from_x = int(packed->U0 * float(atlas.TexWidth) + 0.5f);
  const int from_y = int(packed->V0 * float(atlas.TexHeight) + 0.5f);
  for (int dot = 0; dot < 3; ++dot) {
    for (int y = 0; y < dot_height; ++y) {
      for (int x = 0; x < dot_width; ++x) {
        pixels[(place->Y + y) * atlas.TexWidth + place->X + dot * 2 * dot_width + x] =
            pixels[(from_y + y) * atlas.TexWidth + from_x + x];
      }
    }
  }
  return true;
}

// A toolkit context as the viewer's menus use it: nothing written to files, the pointer's
// shape left to the viewer (the host's cursor), and the font above. Made current; null when
// it cannot be made.
inline ImGuiContext* make_menu_context() {
  ImGuiContext* context = ImGui::CreateContext();
  if (context == nullptr) return nullptr;
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  if (!build_menu_font(*io.Fonts)) {
    ImGui::DestroyContext(context);
    return nullptr;
  }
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
