#pragma once

#include <cstdint>

#include "client/present/native/gl_handles.hpp"
#include "client/present/overlay_text.hpp"
#include "client/present/surface_format.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// The overlay's program, empty vertex array, nearest sampler and rectangle uniform, made
// with the presenter, and its texture, kept while the bitmap keeps its size.
class OverlayPass {
 public:
  static Result<OverlayPass> create(SurfaceFormat surface_format);

  // Writes the bitmap (a new texture only when its size changed) and draws it at its own
  // pixel size from the window's top-left corner, blended as premultiplied alpha.
  void draw(const OverlayBitmap& bitmap, uint32_t surface_width, uint32_t surface_height,
            uint32_t target_width, uint32_t target_height);

  // How many overlay textures were made: reuse shows as no change.
  uint64_t textures_made() const { return textures_made_; }

 private:
  OverlayPass() = default;
  void write_texture(const OverlayBitmap& bitmap);

  GlProgram program_;
  GlVertexArray vertex_array_;
  GlSampler sampler_;
  GLint rect_location_ = -1;
  GlTexture texture_;
  uint32_t texture_width_ = 0;
  uint32_t texture_height_ = 0;
  uint64_t textures_made_ = 0;
};

}  // namespace tavren::client
