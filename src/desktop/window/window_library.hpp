#pragma once

#include <array>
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

// What an app may ask of its window during a frame.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Un-minimises the window and gives it the focus.
  virtual void bring_forward() = 0;
};

// The window's contents, updated once per frame on the window's thread.
class WindowApp {
 public:
  virtual ~WindowApp() = default;
  virtual void update(WindowControl& window) = 0;
};

// What the window library offers the app it creates.
class CreationContext {
 public:
  virtual ~CreationContext() = default;
  // A share of the UI context, which other threads use to wake the window.
  virtual std::shared_ptr<UiContext> ui_context() = 0;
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
