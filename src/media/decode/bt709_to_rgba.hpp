#pragma once

#include <cstdint>
#include <vector>

#include "media/decode/decoded_frame.hpp"
#include "platform/error.hpp"

namespace tavren::media {

// The frame as 8-bit RGBA, w·h·4 bytes, alpha 255. Nv12, I420 and P010 are converted as BT.709
// limited range in 32-bit floats; Bgra8 is reordered. A buffer shorter than its format
// needs fails with "<FORMAT> frame is short: expected N bytes for WxH, got M".
Result<std::vector<uint8_t>> frame_to_rgba(const CpuFrame& frame);

}  // namespace tavren::media
