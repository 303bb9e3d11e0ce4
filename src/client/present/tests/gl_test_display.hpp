#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client::testing {

// A private X server (Xvfb) for this test process, with SDL's video started on it. GL runs
// on Mesa's software rasteriser there; the offscreen driver would leak inside EGL under the
// leak checker.
class GlTestDisplay {
 public:
  // Starts once per process; nothing when Xvfb or SDL cannot start (the error is printed).
  static GlTestDisplay* get();

  // A shown OpenGL window of the given inner size.
  std::shared_ptr<SDL_Window> window(int width, int height);

 private:
  GlTestDisplay() = default;
  bool start();

  tavren::testing::TempDir folder_;
  std::optional<tavren::testing::ChildProcess> server_;
};

using Rgba = std::array<uint8_t, 4>;

// The pixel at (x, y) of top-down RGBA8 rows of `width` pixels.
Rgba pixel_at(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y);

}  // namespace tavren::client::testing
