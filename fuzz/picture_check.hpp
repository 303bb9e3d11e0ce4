// What every decoder fuzz target asks of a picture it was given.
#pragma once

#include "media/decode/decoded_frame.hpp"
#include "media/decode/i420_to_nv12.hpp"

namespace tavren::fuzzing {

// Whether a picture holds all of its size: its bytes, or for I420 three planes that lie inside
// their buffers, each byte of which is read (so the sanitizer sees a plane that lies).
inline bool picture_is_whole(const media::CpuFrame& frame) {
  using media::PixelFormat;
  if (frame.format != PixelFormat::I420) {
    return frame.data.size() == media::picture_size(frame.format, frame.width, frame.height);
  }
  const auto& [y, u, v] = frame.planar.planes;
  const uint32_t chroma_width = (frame.width + 1) / 2, chroma_height = (frame.height + 1) / 2;
  if (!y.holds(frame.width, frame.height) || !u.holds(chroma_width, chroma_height) ||
      !v.holds(chroma_width, chroma_height)) {
    return false;
  }
  const auto nv12 = media::i420_to_nv12(y, u, v, frame.width, frame.height);
  return nv12.size() == media::picture_size(PixelFormat::Nv12, frame.width, frame.height);
}

}  // namespace tavren::fuzzing
