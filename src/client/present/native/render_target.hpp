#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/present/native/gl_handles.hpp"
#include "client/present/surface_configuration.hpp"
#include "client/present/surface_format.hpp"
#include "client/present/window_chrome.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// The formats the window's back buffer can show, in the order offered: 10-bit when its
// visual has 10 bits a channel, sRGB when it is sRGB-capable, and plain 8-bit.
// The context must be current on the window.
std::vector<SurfaceFormat> gl_offered_formats();
// Fifo, and Immediate when the driver accepts a swap interval of 0.
std::vector<SurfacePresentMode> gl_offered_present_modes(SDL_Window* window);

// A window's surface on GL. Frames are drawn straight into the window's back buffer, below
// the chrome's strip, when it holds the configured format at the configured size and the
// strip; otherwise (a format its visual lacks, a size clamped to the texture limit) into a
// texture of that format, copied onto the back buffer at present. The swap interval is the
// present mode (0 immediate, 1 vsync). The context must be current on the window.
class RenderTarget {
 public:
  static Result<RenderTarget> configure(SDL_Window* window,
                                        const SurfaceConfiguration& configuration,
                                        const WindowChrome* chrome = nullptr);
  Status reconfigure(SDL_Window* window, const SurfaceConfiguration& configuration);

  // Occluded for a minimised or hidden window, Outdated when the target is incomplete,
  // Validation when GL reports an error left pending. A back buffer that no longer has the
  // surface's size and the strip hands over to the texture until the next configuration.
  AcquireOutcome acquire(SDL_Window* window);
  // Copies the target to the window's back buffer (left-aligned, below the chrome's strip,
  // top-aligned without one), lets the chrome draw and swaps.
  void present(SDL_Window* window, WindowChrome* chrome = nullptr);
  // The same but the swap, which the caller does.
  void finish(SDL_Window* window, WindowChrome* chrome = nullptr);

  GLuint framebuffer() const { return direct_ ? 0 : framebuffer_.get(); }
  // Whether frames go straight into the window's back buffer.
  bool direct() const { return direct_; }
  const SurfaceConfiguration& configuration() const { return configuration_; }
  // RGBA8 pixels of the target, top row first; before present for the back buffer.
  std::vector<uint8_t> read_pixels() const;

 private:
  RenderTarget() = default;

  bool fits_back_buffer(SDL_Window* window) const;

  SurfaceConfiguration configuration_;
  GlTexture colour_;
  GlFramebuffer framebuffer_;
  bool direct_ = false;
  const WindowChrome* chrome_ = nullptr;
  int swap_interval_ = -1;  // not yet set
};

}  // namespace tavren::client
