#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "media/decode/pixel_format.hpp"

namespace tavren::media {

// A decoded picture in memory, its bytes in the layout of `format`.
struct CpuFrame {
  std::vector<uint8_t> data;
  uint64_t pts_ms = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  PixelFormat format = PixelFormat::Bgra8;

  friend bool operator==(const CpuFrame&, const CpuFrame&) = default;
};

// A decoded picture left on the GPU in a shared texture. The texture pool owns the texture
// and its handle; the frame only names them, and the presenter opens the handle on its
// own device. `generation` is the pool build that made the texture.
struct GpuFrame {
  using SharedHandle = std::uintptr_t;  // an NT handle where the platform has them
  SharedHandle handle = 0;
  uint64_t pts_ms = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t generation = 0;
  PixelFormat format = PixelFormat::Nv12;  // Nv12 or P010

  friend bool operator==(const GpuFrame&, const GpuFrame&) = default;
};

// What the decode thread hands the window: a picture in memory or on the GPU.
using DecodedFrame = std::variant<CpuFrame, GpuFrame>;

// The outcome of one packet: a picture, or none (a decoder that needs more input, has no
// picture yet, refused or failed, or is unavailable; callers do not tell these apart).
using MaybeFrame = std::optional<DecodedFrame>;

}  // namespace tavren::media
