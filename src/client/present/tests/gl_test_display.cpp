#include "client/present/tests/gl_test_display.hpp"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>

#include "client/present/shared_gpu.hpp"
#include "support/wait_until.hpp"

namespace tavren::client::testing {
namespace {

// The display number Xvfb writes to its -displayfd, once the server listens.
std::optional<std::string> display_number(const std::string& output) {
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = output.find('\n', start);
    if (end == std::string::npos) return std::nullopt;  // not yet a whole line
    const std::string line = output.substr(start, end - start);
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
    start = end + 1;
  }
  return std::nullopt;
}

// Keeps every library loaded so far in memory for the life of the process. The GL driver
// (and the LLVM inside it) is unloaded when SDL closes its display, and what it still held
// would then show as leaks with no frames to suppress them by; pinned, it stays reachable.
int pin_loaded_library(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return 0;
}

// Loads the GL driver once through a throwaway context, then pins it.
void pin_gl_driver() {
  set_window_gl_attributes();
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (window == nullptr) return;
  if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
    dl_iterate_phdr(pin_loaded_library, nullptr);
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(window);
}

struct SdlVideoQuit {
  ~SdlVideoQuit() { SDL_Quit(); }
};

}  // namespace

GlTestDisplay* GlTestDisplay::get() {
  // Destroyed at exit after SDL has closed its connection (that static is made later),
  // which stops the server.
  static GlTestDisplay display;
  static const bool started = display.start();
  return started ? &display : nullptr;
}

bool GlTestDisplay::start() {
  const auto log = folder_ / "xvfb.log";
  auto server = tavren::testing::ChildProcess::start(
      {"Xvfb", "-displayfd", "1", "-terminate", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
      log);
  if (!server.ok()) {
    std::fprintf(stderr, "Xvfb: %s\n", server.error().full().c_str());
    return false;
  }
  server_.emplace(std::move(server).value());
  // Xvfb writes its display number once it serves; only its output tells.
  std::optional<std::string> number;
  (void)tavren::testing::wait_until(
      [&] {
        number = display_number(tavren::testing::read_whole_file(log));
        return number || !server_->running();
      },
      std::chrono::seconds(5));
  if (!number) {
    std::fprintf(stderr, "Xvfb did not start: %s\n", tavren::testing::read_whole_file(log).c_str());
    return false;
  }
  setenv("DISPLAY", (":" + *number).c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
    return false;
  }
  static SdlVideoQuit quit_at_exit;
  pin_gl_driver();
  return true;
}

std::shared_ptr<SDL_Window> GlTestDisplay::window(int width, int height) {
  set_window_gl_attributes();
  SDL_Window* window =
      SDL_CreateWindow("presenter test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (window == nullptr) return nullptr;
  return std::shared_ptr<SDL_Window>(window, SDL_DestroyWindow);
}

Rgba pixel_at(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y) {
  const size_t at = (size_t{y} * width + x) * 4;
  return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

}  // namespace tavren::client::testing

// SDL 2.26 opens a D-Bus connection for the screen saver and never lets libdbus free it
// (later versions have a hint for that).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
