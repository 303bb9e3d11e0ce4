#pragma once

#include <cstdint>

namespace tavren::client {

// What a window draws itself beside the picture: a strip along its top, as the menu bar a
// native window keeps outside its client area. The presenter's surface is the drawable
// below the strip, and the chrome is drawn over the whole drawable after the picture.
class WindowChrome {
 public:
  virtual ~WindowChrome() = default;
  // Physical pixels at the top of the drawable that the surface leaves to the chrome.
  virtual uint32_t top_strip() const = 0;
  // Draws into the window's back buffer, which the current GL context holds, just before
  // it is shown.
  virtual void paint(uint32_t drawable_width, uint32_t drawable_height) = 0;
  // Whether paint would draw something other than what it drew last.
  virtual bool changed() const = 0;
};

}  // namespace tavren::client
