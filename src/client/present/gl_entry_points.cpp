#include <SDL.h>

#include <mutex>
#include <optional>
#include <string>

#include "client/present/native/gl.hpp"

namespace tavren::gl {
namespace {

// The name of the first entry point the current context's driver does not have, or nothing.
std::optional<std::string> load_all() {
#define TAVREN_GL_LOAD(name, upper)                                               \
  name = reinterpret_cast<PFNGL##upper##PROC>(SDL_GL_GetProcAddress("gl" #name)); \
  if (name == nullptr) return std::string("gl" #name);
  TAVREN_GL_ENTRY_POINTS(TAVREN_GL_LOAD)
#undef TAVREN_GL_LOAD
  return std::nullopt;
}

}  // namespace

Status load_entry_points() {
  static std::mutex mutex;
  static bool loaded = false;
  const std::lock_guard lock(mutex);
  if (loaded) return success();
  if (SDL_GL_GetCurrentContext() == nullptr) {
    return Error("no GL context is current to load the OpenGL entry points from");
  }
  if (const auto missing = load_all()) return Error("the OpenGL driver lacks " + *missing);
  loaded = true;
  return success();
}

}  // namespace tavren::gl
