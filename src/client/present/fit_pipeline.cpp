/*
 * Builds and runs the GL draw that shows a picture centred on black. build_fit_pipeline chooses
 * the shader from the textures it is given and gathers what the draw needs in a FitState;
 * update_fit_geometry refreshes the scissor and the matrix after a size change; draw_fit uses
 * both. Each step needs the GL context current. The picture's textures are kept as bare names, so
 * their owner must keep them alive as long as the state is drawn.
 */
#include "client/present/native/fit_pipeline.hpp"

#include <algorithm>
#include <array>

#include "client/present/native/gl_program.hpp"

namespace tavren::client {
namespace {

// One triangle covering the whole clip space.
constexpr std::array<float, 6> kTriangle{-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};

// While bound to a unit, a sampler object overrides the wrap and filter settings of the texture
// there. Clamping keeps linear filtering at one edge from mixing in the opposite edge.
GlSampler make_fit_sampler() {
  GlSampler sampler = make_sampler();
  const GLuint s = sampler.get();
  gl::SamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl::SamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl::SamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  gl::SamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Every texture has one level, so "nearest between levels" is plain linear; a mipmap
  // filter would also make a texture without a level limit incomplete.
  gl::SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl::SamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0.0f);
  gl::SamplerParameterf(s, GL_TEXTURE_MAX_LOD, 1.0f);
  return sampler;
}

}  // namespace

Result<FitState> build_fit_pipeline(GLuint source_texture, std::optional<PlaneViews> planes,
                                    SurfaceFormat surface_format, uint32_t video_width,
                                    uint32_t video_height, uint32_t surface_width,
                                    uint32_t surface_height) {
  FitState state;
  // No planes means an RGB picture, a non-zero chroma_v means three separate planes, and otherwise
  // both chroma components share one texture.
  state.source = !planes                 ? FitSource::Rgb
                 : planes->chroma_v != 0 ? FitSource::ThreePlanes
                                         : FitSource::Planar;
  // The shader depends on whether the surface is sRGB, so a new surface format can need a new
  // build, while a new size needs only update_fit_geometry.
  const ShaderTail tail = fit_tail(state.source, is_srgb(surface_format));
  TAVREN_ASSIGN_OR_RETURN(state.program, link_program("vesk_fit_shader", fit_vertex_shader(),
                                                      fit_fragment_shader(state.source, tail)));
  if (state.source == FitSource::ThreePlanes) {
    // These unit numbers must agree with draw_fit, which binds texture to unit 0, chroma_texture
    // to 1 and chroma_v_texture to 2.
    bind_sampler_unit(state.program, "y_tex", 0);
    bind_sampler_unit(state.program, "u_tex", 1);
    bind_sampler_unit(state.program, "v_tex", 2);
    state.texture = planes->luma;
    state.chroma_texture = planes->chroma;
    state.chroma_v_texture = planes->chroma_v;
  } else if (planes) {
    bind_sampler_unit(state.program, "y_tex", 0);
    bind_sampler_unit(state.program, "uv_tex", 1);
    state.texture = planes->luma;
    state.chroma_texture = planes->chroma;
  } else {
    bind_sampler_unit(state.program, "r_tex_color", 0);
    state.texture = source_texture;
  }
  state.transform_location = gl::GetUniformLocation(state.program.get(), "transform");
  state.sampler = make_fit_sampler();

  // A vertex array is mandatory in a core context.
  state.vertex_array = make_vertex_array();
  state.vertices = make_buffer();
  gl::BindVertexArray(state.vertex_array.get());
  gl::BindBuffer(GL_ARRAY_BUFFER, state.vertices.get());
  gl::BufferData(GL_ARRAY_BUFFER, sizeof(kTriangle), kTriangle.data(), GL_STATIC_DRAW);
  gl::EnableVertexAttribArray(0);
  // The vertex array records the buffer bound at this call, so the binding must come before it,
  // and unbinding afterwards does no harm. The stride of 8 is two 4-byte floats.
  gl::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  gl::BindVertexArray(0);
  gl::BindBuffer(GL_ARRAY_BUFFER, 0);

  update_fit_geometry(state, video_width, video_height, surface_width, surface_height);
  return state;
}

void update_fit_geometry(FitState& state, uint32_t video_width, uint32_t video_height,
                         uint32_t surface_width, uint32_t surface_height) {
  state.scissor = fitted_rect(video_width, video_height, surface_width, surface_height);
  const auto transform = fit_transform(state.scissor, surface_width, surface_height);
  // glUniform calls act on the program in use, and the program keeps the value, so draw_fit need
  // not send the matrix again.
  gl::UseProgram(state.program.get());
  gl::UniformMatrix4fv(state.transform_location, 1, GL_FALSE, transform.data());
  gl::UseProgram(0);
}

// GL counts rows from the bottom, window rectangles from the top: y 10 and height 100 in a target
// of 1024 give 914. Clamping to the target first keeps the unsigned subtractions from wrapping
// when the target is smaller than the rectangle.
PixelRect gl_scissor(const PixelRect& window_rect, uint32_t target_width, uint32_t target_height) {
  const uint32_t x = std::min(window_rect.x, target_width);
  const uint32_t y = std::min(window_rect.y, target_height);
  const uint32_t width = std::min(window_rect.width, target_width - x);
  const uint32_t height = std::min(window_rect.height, target_height - y);
  return {x, target_height - y - height, width, height};
}

void draw_fit(const FitState& state, uint32_t target_width, uint32_t target_height) {
  gl::Viewport(0, 0, GLsizei(target_width), GLsizei(target_height));
  gl::Disable(GL_BLEND);
  // A clear obeys the scissor test, so the test must be off here or the bars would keep old
  // pixels.
  gl::Disable(GL_SCISSOR_TEST);
  gl::ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl::Clear(GL_COLOR_BUFFER_BIT);

  const PixelRect scissor = gl_scissor(state.scissor, target_width, target_height);
  // Even when scaled, the triangle reaches beyond the picture's rectangle; the scissor cuts off
  // that excess.
  gl::Enable(GL_SCISSOR_TEST);
  gl::Scissor(GLint(scissor.x), GLint(scissor.y), GLsizei(scissor.width), GLsizei(scissor.height));
  gl::UseProgram(state.program.get());
  gl::ActiveTexture(GL_TEXTURE0);
  gl::BindTexture(GL_TEXTURE_2D, state.texture);
  gl::BindSampler(0, state.sampler.get());
  const GLuint chroma[] = {state.chroma_texture, state.chroma_v_texture};
  for (GLuint unit = 1; unit <= 2; ++unit) {
    // A zero name marks a plane this picture does not have.
    if (chroma[unit - 1] == 0) continue;
    gl::ActiveTexture(GL_TEXTURE0 + unit);
    gl::BindTexture(GL_TEXTURE_2D, chroma[unit - 1]);
    gl::BindSampler(unit, state.sampler.get());
  }
  gl::BindVertexArray(state.vertex_array.get());
  gl::DrawArrays(GL_TRIANGLES, 0, 3);
  gl::BindVertexArray(0);
  // The scissor test belongs to the whole context and would restrict later clears and draws.
  gl::Disable(GL_SCISSOR_TEST);
}

}  // namespace tavren::client
