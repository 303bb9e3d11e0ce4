#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/instance/repaint_target.hpp"
#include "platform/error.hpp"

namespace tavren::desktop {

struct WindowIcon {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct WindowSize {
  uint32_t width = 0;  // logical points
  uint32_t height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowOptions {
  std::string title;
  std::string app_id;
  WindowSize inner_size;
  WindowSize min_inner_size;
  std::optional<WindowIcon> icon;
  std::array<float, 4> clear_colour{};  // red, green, blue, alpha from 0 to 1
};

// What an app may ask of its window during a frame, and what the window saw since the last.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Un-minimises the window and gives it the focus.
  virtual void bring_forward() = 0;
  // Draws the next frame within `delay` even without input; of a frame's requests the
  // earliest holds, and the next frame starts with none.
  virtual void repaint_after(std::chrono::milliseconds delay) = 0;
  // The first file dropped on the window since the last frame, as text; later ones of the
  // same frame are dropped.
  virtual std::optional<std::string> take_dropped_file() = 0;
  // Whether the window gained the keyboard focus since the last frame.
  virtual bool focus_gained() = 0;
};

// The window's contents, drawn once per frame on the window's thread with Dear ImGui: the
// window's ImGui context is current and a frame has begun.
class WindowApp {
 public:
  virtual ~WindowApp() = default;
  virtual void update(WindowControl& window) = 0;
  // The window was closed; the app goes right after.
  virtual void on_exit() {}
  // Between frames, when the keyboard zoom changed or the app's fonts are outdated: the app
  // registers its fonts again, rasterised for text drawn `zoom` pixels a point. ImGui goes on
  // laying out in points; the window uploads the new atlas.
  virtual void rasterise_fonts(float zoom) { (void)zoom; }
  // Whether the last frame drew characters the atlas lacks and the app has fonts for.
  virtual bool fonts_outdated() const { return false; }
};

// A picture uploaded for ImGui to draw, freed with the window.
using TextureId = void*;

// What the window library offers the app it creates. ImGui's context is current.
class CreationContext {
 public:
  virtual ~CreationContext() = default;
  // A share of the UI context, which other threads use to wake the window.
  virtual std::shared_ptr<UiContext> ui_context() = 0;
  // RGBA pixels as a texture (linear filtering, clamped edges, no mipmaps); nothing when
  // the window cannot hold one.
  virtual std::optional<TextureId> upload_texture(const WindowIcon& pixels) = 0;
};

// Called once, when the window exists.
class AppCreator {
 public:
  virtual ~AppCreator() = default;
  virtual std::unique_ptr<WindowApp> create(CreationContext& context) = 0;
};

// Opens one window and runs its event loop until it is closed.
class WindowLibrary {
 public:
  virtual ~WindowLibrary() = default;
  virtual Status run(std::string_view app_name, const WindowOptions& options,
                     std::unique_ptr<AppCreator> creator) = 0;
};

}  // namespace tavren::desktop
