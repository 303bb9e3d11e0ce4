#pragma once

#include <memory>

#include "platform/error.hpp"

namespace tavren::client {

// SDL's video subsystem, started for a window a person is to see, for as long as this lives.
class WindowVideo {
 public:
  // Fails when SDL cannot start, or when it fell back to a driver that shows nothing.
  static Result<std::unique_ptr<WindowVideo>> start();
  ~WindowVideo();
  WindowVideo(const WindowVideo&) = delete;
  WindowVideo& operator=(const WindowVideo&) = delete;

 private:
  WindowVideo() = default;
};

}  // namespace tavren::client
