#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "media/decode/pixel_format.hpp"
#include "media/decode/plane_view.hpp"

namespace tavren::media {

// The luma and the two chroma planes (halves rounded up) of an I420 picture where its
// decoder left them; `owner` keeps the decoder's buffers until the last copy goes.
struct PlanarPicture {
  std::array<PlaneView, 3> planes{};  // Y, U, V
  std::shared_ptr<const void> owner;

  friend bool operator==(const PlanarPicture&, const PlanarPicture&) = default;
};

// A decoded picture in memory: its bytes in `data` in the layout of `format`, or for I420
// its planes in `planar`.
struct CpuFrame {
  std::vector<uint8_t> data;
  uint64_t pts_ms = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  PixelFormat format = PixelFormat::Bgra8;
  PlanarPicture planar{};  // I420 only

  friend bool operator==(const CpuFrame&, const CpuFrame&) = default;
};

// The bytes of the picture: those held, or an I420 picture's planes without row padding
// (as many as its Nv12 form).
inline uint64_t picture_bytes(const CpuFrame& frame) {
  if (frame.format != PixelFormat::I420) return frame.data.size();
  return picture_size(frame.format, frame.width, frame.height);
}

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
