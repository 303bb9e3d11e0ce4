#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "client/window_types/window_types.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// A pointer the window library made from an RGBA picture; one may serve several windows.
class CustomCursor {
 public:
  virtual ~CustomCursor() = default;

 protected:
  CustomCursor() = default;
};

// One window of the viewer, as the handlers see it. Main thread only.
class AppWindow {
 public:
  virtual ~AppWindow() = default;

  virtual WindowId id() const = 0;
  // The client area in physical pixels: a strip kept for the menu bar is not part of it.
  virtual PhysicalSize inner_size() const = 0;
  virtual double scale_factor() const = 0;
  // The display that holds the window now; nothing when it cannot be read.
  virtual std::optional<DisplayRect> current_display() const = 0;
  // Where the window is on the desktop; nothing when the system does not say.
  virtual std::optional<WindowFrame> frame() const = 0;
  virtual void set_title(const std::string& title) = 0;
  // Asks for a RedrawRequested event in the next iteration of the loop.
  virtual void request_redraw() = 0;
  virtual bool is_fullscreen() const = 0;
  // Borderless full screen on the display that holds the window, or back to a window.
  virtual void set_fullscreen(bool on) = 0;
  // Borderless full screen on the display at `display` of the library's list, moving there.
  virtual void set_fullscreen_on(size_t display) = 0;
  // Keeps the pointer inside the window, or lets it go.
  virtual Status confine_pointer(bool on) = 0;
  // Takes the desktop's own key combinations (Super, Alt+Tab) for this window while it has
  // the focus, or leaves them to the desktop.
  virtual void grab_keyboard(bool on) = 0;
  // Shows the menu bar's strip, or hides it so that the client area takes the whole window.
  virtual Status show_menu_bar(bool visible) = 0;
  // The pointer this window shows while the pointer is over it: a custom one, or the
  // system's ordinary pointer for none; and whether it shows one at all.
  virtual void set_cursor(std::shared_ptr<const CustomCursor> cursor) = 0;
  virtual void set_cursor_visible(bool visible) = 0;
  // Moves the system pointer to this place of the client area, in physical pixels.
  virtual Status warp_pointer(double x, double y) = 0;

 protected:
  AppWindow() = default;
};

}  // namespace tavren::client
