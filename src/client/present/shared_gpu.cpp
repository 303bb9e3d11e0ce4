/*
 * Creates the GL 3.3 context that windows share, checks what the driver can do with it, and moves
 * it between windows. Creation goes in a fixed order: context, swap queue, entry points, version
 * check, then the limits and the texture probe, since the later steps call GL through the loaded
 * entry points. Switching windows goes through the swap queue first, and the queue calls back into
 * bind for each window it swaps. The 10-bit query runs the same checks on a temporary context, so
 * it needs no SharedGpu.
 */
#include "client/present/shared_gpu.hpp"

#include <SDL.h>

#include <mutex>

#include <fmt/format.h>

#include "client/present/native/gl.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

constexpr std::string_view kBackend = "OpenGL 3.3 core";

// glGetString returns null on an error, and a std::string must not be built from null.
std::string gl_string(GLenum which) {
  const auto* text = reinterpret_cast<const char*>(gl::GetString(which));
  return text ? text : "";
}

// SDL keeps these attributes globally and reads them when a window or context is created, so they
// are set before each creation.
void set_context_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
}

// The P010 planes need R16 and RG16 textures: core in 3.3, but a driver may still refuse.
bool sixteen_bit_planes_work() {
  // GL errors stay pending until read; old ones are drained so that the check below reports this
  // probe alone.
  while (gl::GetError() != GL_NO_ERROR) {
  }
  GLuint texture = 0;
  gl::GenTextures(1, &texture);
  gl::BindTexture(GL_TEXTURE_2D, texture);
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_R16, 2, 2, 0, GL_RED, GL_UNSIGNED_SHORT, nullptr);
  // Redefines the same level of the same texture. An error from either call stays pending, so one
  // check covers both formats.
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RG16, 2, 2, 0, GL_RG, GL_UNSIGNED_SHORT, nullptr);
  const bool ok = gl::GetError() == GL_NO_ERROR;
  gl::BindTexture(GL_TEXTURE_2D, 0);
  gl::DeleteTextures(1, &texture);
  return ok;
}

// 4.0 passes on its major number alone, 3.2 fails. A context too old to know these queries leaves
// both at 0 and fails too.
bool has_core_3_3() {
  GLint major = 0, minor = 0;
  gl::GetIntegerv(GL_MAJOR_VERSION, &major);
  gl::GetIntegerv(GL_MINOR_VERSION, &minor);
  return major > 3 || (major == 3 && minor >= 3);
}

}  // namespace

void set_window_gl_attributes() {
  set_context_attributes();
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
}

Result<std::shared_ptr<SharedGpu>> SharedGpu::create(SDL_Window* window) {
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) {
    return Error("the window was not made for OpenGL")
        .context("no GPU adapter for the window surface");
  }
  set_context_attributes();
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) {
    return Error(SDL_GetError()).context("no GPU adapter for the window surface");
  }
  std::shared_ptr<SharedGpu> gpu(new SharedGpu());
  // From here the destructor owns the context, so the early error returns below release it.
  gpu->context_ = context;
  // A raw pointer, because a shared_ptr held by the queue's callback would keep the object alive
  // forever. The queue is a member, so it does not outlive the pointer.
  SharedGpu* made = gpu.get();
  gpu->swaps_ = std::make_unique<SwapQueue>([made](SDL_Window* shown) {
    // Uses bind, not make_current, which would enter the queue again while it is showing a frame.
    if (made->bind(shown).ok()) SDL_GL_SwapWindow(shown);
  });
  if (Status loaded = gl::load_entry_points(); !loaded.ok()) {
    return std::move(loaded).error().context("no GPU device");
  }
  if (!has_core_3_3()) {
    return Error(fmt::format("OpenGL {} is older than 3.3", gl_string(GL_VERSION)))
        .context("no GPU device");
  }
  gpu->backend_ = std::string(kBackend);
  gpu->adapter_ = gl_string(GL_RENDERER);
  GLint max_size = 0;
  gl::GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // A query that leaves 0 becomes 1, so the limit is a usable size and the unsigned cast never
  // sees a negative number.
  gpu->max_texture_size_ = uint32_t(std::max(max_size, 1));
  gpu->p010_planes_ = sixteen_bit_planes_work();
  // Two-plane textures are always there on GL (an R8 and an RG8 texture).
  log::info(log::kPresentTarget,
            "presenter: GPU selected (DX12 is preferred on Windows so a decoded D3D11 texture can "
            "be shared without a readback)",
            {{"backend", gpu->backend_},
             {"adapter", gpu->adapter_},
             {"nv12_textures", true},
             {"p010_textures", gpu->p010_planes_}});
  return gpu;
}

SharedGpu::~SharedGpu() {
  swaps_.reset();  // its fences are deleted while the context is still there
  if (context_ != nullptr) SDL_GL_DeleteContext(context_);
}

Status SharedGpu::make_current(SDL_Window* window) const {
  // Each swap binds the context to its own window first.
  if (swaps_) swaps_->show_others(window);
  // Must come last: showing the other frames leaves the context on another window.
  return bind(window);
}

Status SharedGpu::bind(SDL_Window* window) const {
  if (SDL_GL_MakeCurrent(window, context_) != 0) return Error(SDL_GetError());
  return success();
}

bool gpu_supports_ten_bit() {
  static std::once_flag once;
  // Stays false on every early failure, and call_once does not try again, so a failed probe is the
  // answer for the whole process.
  static bool answer = false;
  std::call_once(once, [] {
    // A hidden window and a context of its own, released before returning.
    const bool started_video = SDL_WasInit(SDL_INIT_VIDEO) == 0;
    if (started_video && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    set_context_attributes();
    if (SDL_Window* window =
            SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) {
      // Creating a context also makes it current, so the caller's context and window are saved
      // first and put back afterwards.
      SDL_GLContext previous = SDL_GL_GetCurrentContext();
      SDL_Window* previous_window = SDL_GL_GetCurrentWindow();
      if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
        // The order matters: the version check calls loaded entry points, and the texture probe
        // runs only on a version that has those formats.
        answer = gl::load_entry_points().ok() && has_core_3_3() && sixteen_bit_planes_work();
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(context);
      }
      if (previous != nullptr) SDL_GL_MakeCurrent(previous_window, previous);
      SDL_DestroyWindow(window);
    }
    // Closes the video subsystem only if this probe started it; otherwise the caller is still
    // using it.
    if (started_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (!answer) {
      log::info(log::kPresentTarget,
                fmt::format("presenter: this GPU cannot display 10-bit (needs "
                            "TEXTURE_FORMAT_P010 and{}TEXTURE_FORMAT_16BIT_NORM); "
                            "10-bit will not be requested",
                            std::string(18, ' ')));
    }
  });
  return answer;
}

}  // namespace tavren::client
