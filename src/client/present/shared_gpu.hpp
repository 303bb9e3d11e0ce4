#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/present/swap_queue.hpp"
#include "platform/error.hpp"

struct SDL_Window;

namespace tavren::client {

// The one GL context every viewer window draws with: it stands for the shared device and
// queue. The main window's presenter makes it; additional windows make it current on their
// own window. Released when the last presenter holding it goes.
class SharedGpu {
 public:
  // A 3.3 core context on `window`, which must be an OpenGL window.
  static Result<std::shared_ptr<SharedGpu>> create(SDL_Window* window);
  ~SharedGpu();
  SharedGpu(const SharedGpu&) = delete;
  SharedGpu& operator=(const SharedGpu&) = delete;

  // Makes the context current on `window`: the surface of that window. A frame that another
  // window drew and left for its swap is shown first, since the back buffer of a window the
  // context leaves need not be kept (Mesa's software rasteriser drops it, and the window
  // would show black).
  Status make_current(SDL_Window* window) const;

  const std::string& backend() const { return backend_; }
  const std::string& adapter() const { return adapter_; }
  // The largest 2D texture side the device takes.
  uint32_t max_texture_size() const { return max_texture_size_; }
  // 16-bit normalised single- and two-channel textures for P010 planes.
  bool p010_planes() const { return p010_planes_; }
  // The frames of this context's windows that wait for their swap.
  SwapQueue& swaps() { return *swaps_; }

 private:
  SharedGpu() = default;
  // The context current on `window`, nothing else.
  Status bind(SDL_Window* window) const;

  void* context_ = nullptr;  // SDL_GLContext
  std::unique_ptr<SwapQueue> swaps_;
  std::string backend_;
  std::string adapter_;
  uint32_t max_texture_size_ = 0;
  bool p010_planes_ = false;
};

// The GL attributes a viewer window needs; set before the window is created.
void set_window_gl_attributes();

// Whether this machine's GPU can show 10-bit video: computed once per process.
bool gpu_supports_ten_bit();

}  // namespace tavren::client
