#pragma once

#include <filesystem>

#include "media/decode/decoded_frame.hpp"
#include "platform/error.hpp"

namespace tavren::media {

// Writes the frame as an 8-bit RGBA PNG (encoder defaults otherwise), creating or
// truncating the file and writing through an 8192-byte buffer.
Status write_frame_png(const std::filesystem::path& path, const CpuFrame& frame);

}  // namespace tavren::media
