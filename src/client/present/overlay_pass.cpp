/*
 * Draws a bitmap as one blended rectangle over whatever the bound framebuffer holds. create builds
 * the lasting GL objects once; each draw then uploads the bitmap, sets the rectangle in clip space
 * and issues two triangles. Neither the framebuffer nor the scissor test is set here, so the
 * caller's apply.
 */
#include "client/present/native/overlay_pass.hpp"

#include <algorithm>

#include "client/present/native/gl_program.hpp"
#include "client/present/shader_texts.hpp"

namespace tavren::client {

Result<OverlayPass> OverlayPass::create(SurfaceFormat surface_format) {
  OverlayPass pass;
  TAVREN_ASSIGN_OR_RETURN(
      pass.program_, link_program("vesk_overlay_shader", overlay_vertex_shader(),
                                  overlay_fragment_shader(overlay_tail(is_srgb(surface_format)))));
  bind_sampler_unit(pass.program_, "t", 0);
  pass.rect_location_ = gl::GetUniformLocation(pass.program_.get(), "rect");
  pass.vertex_array_ = make_vertex_array();  // no vertex buffers, but core GL needs one bound
  pass.sampler_ = make_sampler();
  const GLuint s = pass.sampler_.get();
  gl::SamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl::SamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl::SamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  gl::SamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl::SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl::SamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0.0f);
  gl::SamplerParameterf(s, GL_TEXTURE_MAX_LOD, 32.0f);
  return pass;
}

void OverlayPass::write_texture(const OverlayBitmap& bitmap) {
  // Only a changed size allocates; otherwise the upload below overwrites the old pixels in place.
  // Assigning the new handle deletes the previous texture.
  if (!texture_ || texture_width_ != bitmap.width || texture_height_ != bitmap.height) {
    texture_ = make_texture();
    texture_width_ = bitmap.width;
    texture_height_ = bitmap.height;
    ++textures_made_;
    gl::BindTexture(GL_TEXTURE_2D, texture_.get());
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, GLsizei(bitmap.width), GLsizei(bitmap.height),
                 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  gl::BindTexture(GL_TEXTURE_2D, texture_.get());
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(bitmap.width), GLsizei(bitmap.height), GL_RGBA,
                  GL_UNSIGNED_BYTE, bitmap.pixels.data());
  gl::BindTexture(GL_TEXTURE_2D, 0);
}

void OverlayPass::draw(const OverlayBitmap& bitmap, uint32_t surface_width, uint32_t surface_height,
                       uint32_t target_width, uint32_t target_height) {
  write_texture(bitmap);
  // Clip space is 2 wide, so a 480 pixel bitmap on a 1920 pixel surface gets 2 * 480 / 1920 = 0.5.
  // A surface size of 0 counts as 1 to avoid dividing by zero.
  const float size_x = 2.0f * float(bitmap.width) / float(std::max(surface_width, 1u));
  const float size_y = 2.0f * float(bitmap.height) / float(std::max(surface_height, 1u));

  gl::Viewport(0, 0, GLsizei(target_width), GLsizei(target_height));
  gl::UseProgram(program_.get());
  // The point (-1, 1) is the top-left corner in clip space.
  gl::Uniform4f(rect_location_, -1.0f, 1.0f, size_x, size_y);
  gl::Enable(GL_BLEND);
  // Colour is already multiplied by alpha, hence GL_ONE: 0.25 at alpha 0.5 over 0.8 gives 0.25 +
  // 0.8 * 0.5 = 0.65.
  gl::BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl::ActiveTexture(GL_TEXTURE0);
  gl::BindTexture(GL_TEXTURE_2D, texture_.get());
  gl::BindSampler(0, sampler_.get());
  gl::BindVertexArray(vertex_array_.get());
  gl::DrawArrays(GL_TRIANGLES, 0, 6);
  gl::BindVertexArray(0);
  // Blending goes off again so that later draws overwrite; the program, texture and sampler stay
  // bound.
  gl::Disable(GL_BLEND);
}

}  // namespace tavren::client
