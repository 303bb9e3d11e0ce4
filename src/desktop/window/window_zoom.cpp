#include "desktop/window/native/window_zoom.hpp"

#include <array>

namespace tavren::desktop {
namespace {

// The steps of the common browsers.
constexpr std::array<float, 13> kSteps{0.5f,  0.67f, 0.75f, 0.8f, 0.9f, 1.0f, 1.1f,
                                       1.25f, 1.5f,  1.75f, 2.0f, 2.5f, 3.0f};

}  // namespace

std::optional<ZoomKey> zoom_key(const SDL_Event& event) {
  if (event.type != SDL_KEYDOWN) return std::nullopt;
  const SDL_Keysym& key = event.key.keysym;
  if ((key.mod & KMOD_CTRL) == 0 || (key.mod & (KMOD_ALT | KMOD_GUI)) != 0) return std::nullopt;
  switch (key.sym) {
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
      return ZoomKey::Larger;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return ZoomKey::Smaller;
    case SDLK_0:
    case SDLK_KP_0:
      return ZoomKey::Reset;
    default:
      return std::nullopt;
  }
}

bool WindowZoom::press(ZoomKey key, float largest) {
  const std::size_t before = step_;
  if (key == ZoomKey::Larger && step_ + 1 < kSteps.size() && kSteps[step_ + 1] <= largest) {
    ++step_;
  }
  if (key == ZoomKey::Smaller && step_ > 0) --step_;
  if (key == ZoomKey::Reset) step_ = kNormal;
  return step_ != before;
}

float WindowZoom::factor() const {
  return kSteps[step_];
}

void WindowZoom::apply(ImGuiIO& io) const {
  const float zoom = factor();
  if (zoom == 1.0f) return;
  const ImVec2 pixels(io.DisplaySize.x * io.DisplayFramebufferScale.x,
                      io.DisplaySize.y * io.DisplayFramebufferScale.y);
  io.DisplaySize = ImVec2(io.DisplaySize.x / zoom, io.DisplaySize.y / zoom);
  // The renderer takes the framebuffer as points times this scale, cut to whole pixels: a
  // quarter pixel over keeps a product a hair under the width from losing a column.
  io.DisplayFramebufferScale =
      ImVec2((pixels.x + 0.25f) / io.DisplaySize.x, (pixels.y + 0.25f) / io.DisplaySize.y);
  if (ImGui::IsMousePosValid(&io.MousePos)) {
    io.MousePos = ImVec2(io.MousePos.x / zoom, io.MousePos.y / zoom);
  }
}

}  // namespace tavren::desktop
