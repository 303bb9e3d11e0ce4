#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/present/presenter.hpp"
#include "client/window/system/app_window.hpp"
#include "client/window/system/window_event.hpp"
#include "media/cursor_scaling.hpp"
#include "platform/error.hpp"

namespace tavren::client {

class MenuBar;

// An icon the window library made from RGBA pixels; one serves every window.
class WindowIcon {
 public:
  virtual ~WindowIcon() = default;
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;

 protected:
  WindowIcon() = default;
};

// Fails when the library refuses the pixels (a size that does not match them, say).
Result<std::shared_ptr<const WindowIcon>> make_window_icon(std::span<const uint8_t> rgba,
                                                           uint32_t width, uint32_t height);

// How a window is made: the library's defaults but for these.
struct WindowAttributes {
  std::string title;
  uint32_t width = 0;  // the inner size, logical pixels
  uint32_t height = 0;
  std::shared_ptr<const WindowIcon> icon;  // window and taskbar icon; none without one
  // Where the window's outer top-left corner goes; where the system puts a new window
  // without one.
  std::optional<DesktopPoint> position = std::nullopt;
};

// What the handlers ask of the event loop they run in.
class WindowLibrary {
 public:
  virtual ~WindowLibrary() = default;

  virtual Result<std::shared_ptr<AppWindow>> create_window(const WindowAttributes& attributes) = 0;
  // The presenter of `window` (one the library made), drawing around the window's own strip.
  virtual Result<std::unique_ptr<Presenter>> create_presenter(AppWindow& window,
                                                              uint32_t video_width,
                                                              uint32_t video_height,
                                                              std::shared_ptr<SharedGpu> shared,
                                                              PresenterOptions options) = 0;
  // Attaches the bar to the window's native handle: from then on the bar takes a strip along
  // the window's top, outside its client area, and queues the clicks on its items.
  virtual Status attach_menu_bar(AppWindow& window, std::shared_ptr<MenuBar> bar) = 0;
  // A pointer from the picture and its hotspot; fails when the system refuses it.
  virtual Result<std::shared_ptr<const CustomCursor>> create_cursor(
      const media::CursorImage& image) = 0;
  // Ends the loop once the current iteration is done.
  virtual void exit() = 0;
  // The displays the system offers, in its order; a display whose rectangle cannot be read
  // is none.
  virtual std::vector<std::optional<DisplayRect>> displays() const = 0;
  // A call any thread may make to end the loop's rest at once, so that what it brings is
  // seen in the next turn; it does nothing once the loop has ended.
  virtual std::function<void()> waker() const = 0;

 protected:
  WindowLibrary() = default;
};

// The viewer's side of the loop.
class EventLoopHandler {
 public:
  virtual ~EventLoopHandler() = default;
  // Once, at the start of the first iteration: windows may be made from here on.
  virtual void resumed(WindowLibrary& loop) = 0;
  virtual void window_event(WindowLibrary& loop, WindowId window, const WindowEvent& event) = 0;
  // Every iteration, after its waiting events and before its redraws: a redraw asked for here
  // runs in the same iteration.
  virtual void about_to_wait(WindowLibrary& loop) = 0;
};

// Starts the window system and runs the loop on this thread until exit is asked for. It
// polls: an iteration begins as soon as the last one ended. Fails when no display a person
// can see is there.
Status run_event_loop(std::unique_ptr<EventLoopHandler> handler);

}  // namespace tavren::client
