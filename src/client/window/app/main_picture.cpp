/*
 * Builds the placeholder picture on first use and returns that same frame afterwards, whatever
 * size is asked for.
 */
#include "client/window/app/main_picture.hpp"

#include <algorithm>
#include <vector>

namespace tavren::client {

const media::CpuFrame& MainPicture::placeholder(uint32_t width, uint32_t height) {
  if (!placeholder_) {
    const uint32_t w = std::max(width, 1u);
    const uint32_t h = std::max(height, 1u);
    // The byte count is multiplied in size_t, not in 32 bits.
    placeholder_ = media::CpuFrame{std::vector<uint8_t>(size_t{w} * h * 4, 0), 0, w, h,
                                   media::PixelFormat::Bgra8};
  }
  return *placeholder_;
}

}  // namespace tavren::client
