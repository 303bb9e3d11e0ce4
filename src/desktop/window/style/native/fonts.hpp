#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>

namespace tavren::desktop::style {

// The embedded TrueType files, made at build time from the published fonts: Archivo's
// variable font instanced at wght 400 and 600, and Michroma Regular, each subset to Basic
// Latin, Latin-1 and a few punctuation marks.
std::span<const uint8_t> archivo_400_ttf();
std::span<const uint8_t> archivo_600_ttf();
std::span<const uint8_t> michroma_ttf();

// Each text role the window draws, at its size in points. ImGui bakes a font per size, so a
// role is a font of the atlas; install_fonts adds them in this order.
enum class TextRole : uint8_t {
  Body,            // 15, proportional; buttons use it too
  Small,           // 12, proportional
  Chip,            // 13, proportional: chip and badge labels
  Heading,         // 26, "tavren-heading"
  DialogTitle,     // 20, "tavren-heading"
  ShortcutsTitle,  // 17, "tavren-heading"
  Monospace,       // the toolkit's own monospace font
  Wordmark,        // 16, "tavren-display"
  Label,           // 16, proportional: the settings rows' and the trust list's labels
  TabCaption,      // 12, "tavren-display": the settings page's tab name
  Count,
};

float text_size(TextRole role);

// A face merged into every role's font for characters the embedded faces lack.
struct MergedFace {
  std::span<const uint8_t> bytes;  // kept unchanged until the atlas is built again
  int face_index = 0;
  const ImWchar* ranges = nullptr;  // first and last pairs, 0-ended; kept as long as the bytes
};

// Registers the embedded fonts from memory in the context's atlas, one font per role, the
// body first so that it is the default, each followed by the merged faces: before the first
// frame, and again between frames when the window's zoom changes or new characters appear.
// Each is rasterised for text drawn `zoom` pixels a point and measured in points, so layouts
// do not change with the zoom.
void install_fonts(ImGuiIO& io, float zoom = 1.0f, std::span<const MergedFace> merged = {});

// The font of a role in the current context, once install_fonts ran; the default font
// before that.
ImFont* font(TextRole role);

// Pushes a role's font for the lifetime of this value.
class FontScope {
 public:
  explicit FontScope(TextRole role) { ImGui::PushFont(font(role)); }
  ~FontScope() { ImGui::PopFont(); }
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;
};

}  // namespace tavren::desktop::style
