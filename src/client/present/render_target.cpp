/*
 * Manages what one window's picture is drawn into: the back buffer itself, or an off-screen
 * texture that is copied there afterwards. reconfigure picks between them, and drawing straight to
 * the back buffer requires both its format and its exact size to match. A picture goes through
 * acquire, drawing into framebuffer(), then finish and a swap; present does the last two together.
 * GL calls act on the current context, so the caller must have made it current on this window.
 */
#include "client/present/native/render_target.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "client/present/native/gl_program.hpp"

namespace tavren::client {
namespace {

// The Bgra and Rgba variants share an internal format, as channel order matters only when pixels
// are transferred. Formats not listed fall back to 8 bits per channel.
GLenum internal_format(SurfaceFormat format) {
  switch (format) {
    case SurfaceFormat::Rgba8UnormSrgb:
    case SurfaceFormat::Bgra8UnormSrgb:
      return GL_SRGB8_ALPHA8;
    case SurfaceFormat::Rgb10a2Unorm:
      return GL_RGB10_A2;
    case SurfaceFormat::Rgba16Float:
      return GL_RGBA16F;
    default:
      return GL_RGBA8;
  }
}

// Interval 0 swaps without waiting for the vertical blank; modes other than Immediate wait for
// one.
int swap_interval_for(SurfacePresentMode mode) {
  return mode == SurfacePresentMode::Immediate ? 0 : 1;
}

}  // namespace

std::vector<SurfaceFormat> gl_offered_formats() {
  GLint red_bits = 0, encoding = GL_LINEAR;
  // The queries below concern the window's back buffer, so framebuffer 0 is bound, and it stays
  // bound on return.
  gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl::GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                        GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red_bits);
  gl::GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                        GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
  std::vector<SurfaceFormat> formats;
  // A back buffer with 10 bits of red offers the 10-bit format alone; an 8-bit one offers the
  // plain format, preceded by the sRGB one if it encodes that way.
  if (red_bits >= 10) {
    formats.push_back(SurfaceFormat::Rgb10a2Unorm);
  } else {
    if (encoding == GL_SRGB) formats.push_back(SurfaceFormat::Rgba8UnormSrgb);
    formats.push_back(SurfaceFormat::Rgba8Unorm);
  }
  return formats;
}

std::vector<SurfacePresentMode> gl_offered_present_modes(SDL_Window* window) {
  std::vector<SurfacePresentMode> modes{SurfacePresentMode::Fifo};
  (void)window;  // the context is current on it
  const int previous = SDL_GL_GetSwapInterval();
  // Support is found by trying: SDL returns 0 when the driver accepts the interval. The previous
  // one is put back afterwards.
  if (SDL_GL_SetSwapInterval(0) == 0) modes.push_back(SurfacePresentMode::Immediate);
  SDL_GL_SetSwapInterval(previous);
  return modes;
}

Result<RenderTarget> RenderTarget::configure(SDL_Window* window,
                                             const SurfaceConfiguration& configuration,
                                             const WindowChrome* chrome) {
  RenderTarget target;
  // Set before reconfigure, whose size test needs the height of the chrome's strip. The pointer is
  // kept, so the chrome must outlive the target.
  target.chrome_ = chrome;
  TAVREN_RETURN_IF_ERROR(target.reconfigure(window, configuration));
  return target;
}

Status RenderTarget::reconfigure(SDL_Window* window, const SurfaceConfiguration& configuration) {
  // Discards errors left by earlier calls, so that the check further down reports only those
  // raised here.
  take_gl_error();
  configuration_ = configuration;
  const auto held = gl_offered_formats();
  direct_ = std::find(held.begin(), held.end(), configuration.format) != held.end() &&
            fits_back_buffer(window);
  if (direct_) {
    // Drawing directly needs no off-screen objects, so their memory is given back.
    colour_.reset();
    framebuffer_.reset();
    return success();
  }
  if (!colour_) colour_ = make_texture();
  if (!framebuffer_) framebuffer_ = make_framebuffer();
  gl::BindTexture(GL_TEXTURE_2D, colour_.get());
  // Only level 0 is allocated; without this limit a mipmapping filter would find the texture
  // incomplete.
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // The null pointer allocates storage without filling it. Existing names are reused, so a resize
  // replaces only the storage.
  gl::TexImage2D(GL_TEXTURE_2D, 0, GLint(internal_format(configuration.format)),
               GLsizei(configuration.width), GLsizei(configuration.height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  gl::BindTexture(GL_TEXTURE_2D, 0);
  gl::BindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
  gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_.get(), 0);
  const GLenum status = gl::CheckFramebufferStatus(GL_FRAMEBUFFER);
  gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
  // Catches a refused allocation, such as out of memory, before the vaguer completeness status is
  // reported.
  if (const std::string error = take_gl_error(); !error.empty()) return Error(error);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    return Error(fmt::format("a {} × {} {} target is incomplete (0x{:04X})", configuration.width,
                             configuration.height, name(configuration.format), status));
  }
  return success();
}

// A picture 600 high under a strip of 32 fits only a drawable height of 632. The sum is made in 64
// bits so that it cannot wrap.
bool RenderTarget::fits_back_buffer(SDL_Window* window) const {
  int drawable_width = 0, drawable_height = 0;
  SDL_GL_GetDrawableSize(window, &drawable_width, &drawable_height);
  const uint32_t strip = chrome_ != nullptr ? chrome_->top_strip() : 0;
  return uint32_t(drawable_width) == configuration_.width &&
         uint32_t(drawable_height) == uint64_t{configuration_.height} + strip;
}

AcquireOutcome RenderTarget::acquire(SDL_Window* window) {
  const Uint32 flags = SDL_GetWindowFlags(window);
  if ((flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0) {
    return {AcquireStatus::Occluded, {}};
  }
  // Reports an error left since the last check. Taking it also clears it, so one error does not
  // block the pictures after it.
  if (std::string error = take_gl_error(); !error.empty()) {
    return {AcquireStatus::Validation, std::move(error)};
  }
  // The window or its strip changed size before the surface was told: drawn off screen and
  // placed as before, rather than at the wrong place in the back buffer.
  if (direct_ && !fits_back_buffer(window) && !reconfigure(window, configuration_).ok()) {
    return {AcquireStatus::Outdated, {}};
  }
  // acquire can move a target off screen but does not bring it back; that takes another
  // reconfigure once the sizes agree.
  if (direct_) return {AcquireStatus::Acquired, {}};
  gl::BindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
  const GLenum status = gl::CheckFramebufferStatus(GL_FRAMEBUFFER);
  gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) return {AcquireStatus::Outdated, {}};
  return {AcquireStatus::Acquired, {}};
}

void RenderTarget::present(SDL_Window* window, WindowChrome* chrome) {
  finish(window, chrome);
  SDL_GL_SwapWindow(window);
}

void RenderTarget::finish(SDL_Window* window, WindowChrome* chrome) {
  const int interval = swap_interval_for(configuration_.present_mode);
  // The interval is set only when it differs from the one this target set last.
  if (interval != swap_interval_) {
    SDL_GL_SetSwapInterval(interval);
    swap_interval_ = interval;
  }
  int drawable_width = 0, drawable_height = 0;
  SDL_GL_GetDrawableSize(window, &drawable_width, &drawable_height);
  // The picture is already in the back buffer, so only the chrome is left to paint.
  if (direct_) {
    if (chrome != nullptr) {
      gl::Disable(GL_FRAMEBUFFER_SRGB);
      gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
      chrome->paint(uint32_t(drawable_width), uint32_t(drawable_height));
    }
    return;
  }
  const auto width = GLint(configuration_.width);
  const auto height = GLint(configuration_.height);
  const auto top = chrome != nullptr ? GLint(chrome->top_strip()) : 0;
  // The copy moves stored values as they are: no sRGB conversion on the way.
  gl::Disable(GL_FRAMEBUFFER_SRGB);
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (chrome != nullptr) {
    // What neither the picture nor the chrome covers stays black.
    gl::ClearColor(0, 0, 0, 1);
    gl::Clear(GL_COLOR_BUFFER_BIT);
  }
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_.get());
  // GL counts rows from the bottom. With a drawable height of 700, a strip of 32 and a picture of
  // 600, the copy fills rows 68 to 668, leaving the 68 lowest black. Source and destination are
  // equal in size, so nothing is scaled.
  gl::BlitFramebuffer(0, 0, width, height, 0, drawable_height - top - height, width,
                    drawable_height - top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (chrome != nullptr) chrome->paint(uint32_t(drawable_width), uint32_t(drawable_height));
}

// Must run before the swap. When drawing directly, the rows start at the bottom of the back buffer
// and stop below the chrome's strip, so the strip is left out.
std::vector<uint8_t> RenderTarget::read_pixels() const {
  const size_t row = size_t{configuration_.width} * 4;
  std::vector<uint8_t> bottom_up(row * configuration_.height);
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer());
  gl::ReadBuffer(direct_ ? GL_BACK : GL_COLOR_ATTACHMENT0);
  gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl::ReadPixels(0, 0, GLsizei(configuration_.width), GLsizei(configuration_.height), GL_RGBA,
               GL_UNSIGNED_BYTE, bottom_up.data());
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  std::vector<uint8_t> top_down(bottom_up.size());
  for (size_t y = 0; y < configuration_.height; ++y) {
    // GL delivers the bottom row first, so rows are copied in reverse: with a height of 3, output
    // row 0 comes from row 2.
    std::memcpy(top_down.data() + y * row, bottom_up.data() + (configuration_.height - 1 - y) * row,
                row);
  }
  return top_down;
}

}  // namespace tavren::client
