#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/present/gl_handles.hpp"
#include "client/present/surface_format.hpp"
#include "platform/error.hpp"

namespace tavren::client {

struct SurfaceConfiguration {
  SurfaceFormat format = SurfaceFormat::Rgba8UnormSrgb;
  uint32_t width = 1;  // clamped to the device's largest texture
  uint32_t height = 1;
  PresentMode present_mode = PresentMode::AutoVsync;
};

// What asking for the next surface texture gave.
enum class AcquireStatus { Acquired, Suboptimal, Timeout, Occluded, Outdated, Lost, Validation };
struct AcquireOutcome {
  AcquireStatus status = AcquireStatus::Acquired;
  std::string error;  // for Validation
};

// The formats a GL render target can take, in the order offered.
std::vector<SurfaceFormat> gl_offered_formats();
// Fifo, and Immediate when the driver accepts a swap interval of 0.
std::vector<PresentMode> gl_offered_present_modes(SDL_Window* window);

// A window's surface on GL: the window's back buffer has whatever format its visual has,
// so frames are drawn into a texture of the configured format and copied onto the back
// buffer at present. Configuring the surface sizes that texture; the swap interval is the
// present mode (0 immediate, 1 vsync). The context must be current on the window.
class RenderTarget {
 public:
  static Result<RenderTarget> configure(const SurfaceConfiguration& configuration);
  Status reconfigure(const SurfaceConfiguration& configuration);

  // Occluded for a minimised or hidden window, Outdated when the target is incomplete,
  // Validation when GL reports an error left pending.
  AcquireOutcome acquire(SDL_Window* window) const;
  // Copies the target to the window's back buffer (top-left aligned) and swaps.
  void present(SDL_Window* window);

  GLuint framebuffer() const { return framebuffer_.get(); }
  const SurfaceConfiguration& configuration() const { return configuration_; }
  // RGBA8 pixels of the target, top row first.
  std::vector<uint8_t> read_pixels() const;

 private:
  RenderTarget() = default;

  SurfaceConfiguration configuration_;
  GlTexture colour_;
  GlFramebuffer framebuffer_;
  int swap_interval_ = -1;  // not yet set
};

}  // namespace tavren::client
