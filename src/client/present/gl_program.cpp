#include "client/present/native/gl_program.hpp"

#include <vector>

#include <fmt/format.h>

namespace tavren::client {
namespace {

std::string info_log(GLuint object, bool is_program) {
  GLint length = 0;
  if (is_program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  std::vector<char> text(size_t(std::max(length, 1)), '\0');
  if (is_program) {
    glGetProgramInfoLog(object, length, nullptr, text.data());
  } else {
    glGetShaderInfoLog(object, length, nullptr, text.data());
  }
  return std::string(text.data());
}

Result<GlShader> compile(GLenum stage, const std::string& text) {
  GlShader shader(glCreateShader(stage));
  const char* source = text.c_str();
  glShaderSource(shader.get(), 1, &source, nullptr);
  glCompileShader(shader.get());
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &compiled);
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
  GlProgram program(glCreateProgram());
  glAttachShader(program.get(), vertex_shader.get());
  glAttachShader(program.get(), fragment_shader.get());
  glLinkProgram(program.get());
  GLint linked = GL_FALSE;
  glGetProgramiv(program.get(), GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    return Error(info_log(program.get(), true)).context(fmt::format("{}: link", label));
  }
  glDetachShader(program.get(), vertex_shader.get());
  glDetachShader(program.get(), fragment_shader.get());
  return program;
}

void bind_sampler_unit(const GlProgram& program, const char* uniform, GLint unit) {
  glUseProgram(program.get());
  glUniform1i(glGetUniformLocation(program.get(), uniform), unit);
}

std::string take_gl_error() {
  const GLenum code = glGetError();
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
      return fmt::format("GL error 0x{:04X}", code);
  }
}

}  // namespace tavren::client
