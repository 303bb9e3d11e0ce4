#pragma once

#include <memory>

#include "client/present/window_chrome.hpp"
#include "client/window/menu/menu_events.hpp"
#include "client/window/menu/menu_model.hpp"
#include "platform/error.hpp"

union SDL_Event;

namespace tavren::client {

class SdlAppWindow;

// A menu bar attached to one window: the system's own on Windows, outside the client area,
// and on this machine one drawn into the window's top strip. Either turns a check item's
// mark over before it queues the click. Main thread only.
class WindowMenu : public WindowChrome {
 public:
  // One of the window's events, before the viewer sees it: true when the bar takes it.
  virtual bool offer(const SDL_Event& event) = 0;
  // After the window's redraw, which sets the items' marks: the bar follows them.
  virtual void run_frame() = 0;
  // The window lost its picture: paint again at the next chance.
  virtual void invalidate() = 0;
  // Takes the bar off the window, as for full screen, or puts it back; the client area keeps
  // its size while the window is not in full screen.
  virtual Status set_shown(bool shown) = 0;
};

// Attaches `bar` to the window; its clicks go to `clicks`. On Windows the window must be a
// Win32 one, and here it needs its GPU context, which draws the bar.
Result<std::unique_ptr<WindowMenu>> attach_window_menu(SdlAppWindow& window,
                                                       std::shared_ptr<const MenuBar> bar,
                                                       MenuEventQueue& clicks);

}  // namespace tavren::client
