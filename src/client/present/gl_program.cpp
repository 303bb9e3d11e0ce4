/*
 * Turns GLSL texts into a linked program and reports failures with GL's own log. link_program
 * compiles the vertex text, then the fragment text, and links both; a failure at any step returns
 * at once. The shaders and the program sit in owning handles, so an early return frees whatever
 * was made so far. A context must be current and the entry points loaded first.
 */
#include "client/present/native/gl_program.hpp"

#include <vector>

#include <fmt/format.h>

namespace tavren::client {
namespace {

std::string info_log(GLuint object, bool is_program) {
  GLint length = 0;
  if (is_program) {
    gl::GetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    gl::GetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  // GL's length counts the closing null and is 0 when there is no log, so one byte at least is
  // kept to read as an empty string.
  std::vector<char> text(size_t(std::max(length, 1)), '\0');
  if (is_program) {
    gl::GetProgramInfoLog(object, length, nullptr, text.data());
  } else {
    gl::GetShaderInfoLog(object, length, nullptr, text.data());
  }
  return std::string(text.data());
}

Result<GlShader> compile(GLenum stage, const std::string& text) {
  GlShader shader(gl::CreateShader(stage));
  const char* source = text.c_str();
  gl::ShaderSource(shader.get(), 1, &source, nullptr);
  gl::CompileShader(shader.get());
  GLint compiled = GL_FALSE;
  gl::GetShaderiv(shader.get(), GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    return Error(info_log(shader.get(), false))
        .context(stage == GL_VERTEX_SHADER ? "vertex shader" : "fragment shader");
  }
  return shader;
}

}  // namespace

Result<GlProgram> link_program(std::string_view label, const std::string& vertex,
                               const std::string& fragment) {
  TAVREN_ASSIGN_OR_RETURN(GlShader vertex_shader, compile(GL_VERTEX_SHADER, vertex),
                          std::string(label));
  TAVREN_ASSIGN_OR_RETURN(GlShader fragment_shader, compile(GL_FRAGMENT_SHADER, fragment),
                          std::string(label));
  GlProgram program(gl::CreateProgram());
  gl::AttachShader(program.get(), vertex_shader.get());
  gl::AttachShader(program.get(), fragment_shader.get());
  gl::LinkProgram(program.get());
  GLint linked = GL_FALSE;
  gl::GetProgramiv(program.get(), GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    return Error(info_log(program.get(), true)).context(fmt::format("{}: link", label));
  }
  // A shader still attached is only marked for deletion, so detaching lets both be freed when
  // their handles go at return. The linked program no longer needs them.
  gl::DetachShader(program.get(), vertex_shader.get());
  gl::DetachShader(program.get(), fragment_shader.get());
  return program;
}

void bind_sampler_unit(const GlProgram& program, const char* uniform, GLint unit) {
  // Uniform1i writes to the program in use, so this one is put in use first, and it stays so
  // afterwards.
  gl::UseProgram(program.get());
  gl::Uniform1i(gl::GetUniformLocation(program.get(), uniform), unit);
}

std::string take_gl_error() {
  const GLenum code = gl::GetError();
  switch (code) {
    case GL_NO_ERROR:
      return {};
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    default:
      // Four hex digits with leading zeros: code 1283 reads as "GL error 0x0503".
      return fmt::format("GL error 0x{:04X}", code);
  }
}

}  // namespace tavren::client
