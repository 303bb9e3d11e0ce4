#pragma once

#include <cstdint>
#include <optional>

#include "client/present/fit_geometry.hpp"
#include "client/present/native/gl_handles.hpp"
#include "client/present/shader_texts.hpp"
#include "client/present/surface_format.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// The luma and chroma textures of a planar source: interleaved chroma, or U in `chroma`
// and V in `chroma_v`.
struct PlaneViews {
  GLuint luma = 0;
  GLuint chroma = 0;
  GLuint chroma_v = 0;  // three-plane sources only
};

// What draws one video source through the fit: the program (pipeline), its vertex array
// and the full-surface triangle, the transform (the uniform buffer), the sampler and the
// textures it samples (the bind group; not owned: whoever owns them drops this first), and
// the scissor rectangle in window pixels.
struct FitState {
  FitSource source = FitSource::Rgb;
  GlProgram program;
  GlVertexArray vertex_array;
  GlBuffer vertices;
  GlSampler sampler;
  GLint transform_location = -1;
  GLuint texture = 0;           // the RGB source or the luma plane
  GLuint chroma_texture = 0;    // planar only
  GLuint chroma_v_texture = 0;  // three planes only
  PixelRect scissor;
};

Result<FitState> build_fit_pipeline(GLuint source_texture, std::optional<PlaneViews> planes,
                                    SurfaceFormat surface_format, uint32_t video_width,
                                    uint32_t video_height, uint32_t surface_width,
                                    uint32_t surface_height);

// Rewrites the transform and the scissor rectangle for new sizes (a resize).
void update_fit_geometry(FitState& state, uint32_t video_width, uint32_t video_height,
                         uint32_t surface_width, uint32_t surface_height);

// Clears the bound target to opaque black and draws the fitted video inside the scissor
// rectangle, kept within the target's `target_width` × `target_height`.
void draw_fit(const FitState& state, uint32_t target_width, uint32_t target_height);

// A scissor rectangle in window pixels turned into GL's bottom-up form, within the target.
PixelRect gl_scissor(const PixelRect& window_rect, uint32_t target_width, uint32_t target_height);

}  // namespace tavren::client
