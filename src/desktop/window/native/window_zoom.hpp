#pragma once

#include <SDL.h>
#include <imgui.h>

#include <cstddef>
#include <optional>

namespace tavren::desktop {

enum class ZoomKey { Larger, Smaller, Reset };

// The zoom key of a key press: Ctrl with Plus (or "=", the plus key unshifted), Minus or 0,
// on the main keys or the keypad; nothing for any other key or with Alt or the system key.
std::optional<ZoomKey> zoom_key(const SDL_Event& event);

// Keyboard zoom: the whole window drawn larger or smaller, in the steps a browser takes, from
// 50 % to 300 %.
// ImGui 1.86 has none, so ImGui keeps laying out in points, a point is drawn `factor`
// pixels wide, and the fonts are rasterised for that size between frames: text stays sharp,
// and every measure of the pages (their widths, spacing and the narrow form's threshold)
// grows with the text.
class WindowZoom {
 public:
  // True when the factor changed; no step goes above `largest`.
  bool press(ZoomKey key, float largest = 3.0f);
  float factor() const;

  // After the backend's frame start and the pointer's place: the display in points, and
  // the pointer with it.
  void apply(ImGuiIO& io) const;

 private:
  std::size_t step_ = kNormal;
  static constexpr std::size_t kNormal = 5;
};

}  // namespace tavren::desktop
