#pragma once

#include <string>
#include <string_view>

#include "client/present/native/gl_handles.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// A linked program from a vertex and a fragment text; the error carries the compiler's log.
Result<GlProgram> link_program(std::string_view label, const std::string& vertex,
                               const std::string& fragment);

// Points a sampler uniform at a texture unit (GLSL 3.30 has no layout(binding=)).
void bind_sampler_unit(const GlProgram& program, const char* uniform, GLint unit);

// The pending GL error as text ("GL_OUT_OF_MEMORY"), or empty when there is none.
std::string take_gl_error();

}  // namespace tavren::client
