/*
 * Wraps GL object names in move-only owners that delete them on destruction. The delete function
 * is a template argument, so a texture and a buffer are different types although both hold a
 * GLuint, and mixing them up does not compile. Name 0 means empty, the state of a default-made,
 * moved-from or reset handle. The make functions generate a name and hand it straight to its
 * owner.
 */
#pragma once

#include <utility>

#include "client/present/native/gl.hpp"

namespace tavren::client {

// One GL object name, deleted when it goes. The context that made it must be current
// then; the presenter makes its window current before dropping what it holds.
template <void (*Delete)(GLuint)>
class GlName {
 public:
  GlName() = default;
  explicit GlName(GLuint name) : name_(name) {}
  GlName(GlName&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
  GlName& operator=(GlName&& other) noexcept {
    // Without this check, moving a handle onto itself would delete its object and leave it empty.
    if (this != &other) {
      reset();
      name_ = std::exchange(other.name_, 0);
    }
    return *this;
  }
  GlName(const GlName&) = delete;
  GlName& operator=(const GlName&) = delete;
  ~GlName() { reset(); }

  GLuint get() const { return name_; }
  explicit operator bool() const { return name_ != 0; }
  void reset() {
    // An empty handle makes no GL call, so it can be destroyed without a context or before the
    // entry points are loaded.
    if (name_ != 0) Delete(name_);
    name_ = 0;
  }

 private:
  GLuint name_ = 0;
};

namespace gl_detail {
// These wrappers exist because the gl pointers are variables filled at run time and cannot be
// template arguments; each wrapper reads its pointer when called.
inline void delete_texture(GLuint name) {
  gl::DeleteTextures(1, &name);
}
inline void delete_buffer(GLuint name) {
  gl::DeleteBuffers(1, &name);
}
inline void delete_vertex_array(GLuint name) {
  gl::DeleteVertexArrays(1, &name);
}
inline void delete_sampler(GLuint name) {
  gl::DeleteSamplers(1, &name);
}
inline void delete_framebuffer(GLuint name) {
  gl::DeleteFramebuffers(1, &name);
}
inline void delete_program(GLuint name) {
  gl::DeleteProgram(name);
}
inline void delete_shader(GLuint name) {
  gl::DeleteShader(name);
}
}  // namespace gl_detail

using GlTexture = GlName<gl_detail::delete_texture>;
using GlBuffer = GlName<gl_detail::delete_buffer>;
using GlVertexArray = GlName<gl_detail::delete_vertex_array>;
using GlSampler = GlName<gl_detail::delete_sampler>;
using GlFramebuffer = GlName<gl_detail::delete_framebuffer>;
using GlProgram = GlName<gl_detail::delete_program>;
using GlShader = GlName<gl_detail::delete_shader>;

inline GlTexture make_texture() {
  GLuint name = 0;
  gl::GenTextures(1, &name);
  return GlTexture(name);
}
inline GlBuffer make_buffer() {
  GLuint name = 0;
  gl::GenBuffers(1, &name);
  return GlBuffer(name);
}
inline GlVertexArray make_vertex_array() {
  GLuint name = 0;
  gl::GenVertexArrays(1, &name);
  return GlVertexArray(name);
}
inline GlSampler make_sampler() {
  GLuint name = 0;
  gl::GenSamplers(1, &name);
  return GlSampler(name);
}
inline GlFramebuffer make_framebuffer() {
  GLuint name = 0;
  gl::GenFramebuffers(1, &name);
  return GlFramebuffer(name);
}

}  // namespace tavren::client
