#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "media/decode/decoded_frame.hpp"
#include "media/decode/i420_to_nv12.hpp"

namespace tavren::media {

// Packs a decoder's semi-planar output (Nv12 or P010 rows of `pitch` bytes, the chroma
// plane after the full coded height) into a tight frame of the smaller of the coded and the
// output size. Odd sizes round the chroma halves up, as every other producer here does.
// Rows the source is too short for stay zero.
CpuFrame pack_planar_readback(std::span<const uint8_t> source, uint32_t coded_width,
                              uint32_t coded_height, uint32_t out_width, uint32_t out_height,
                              size_t pitch, uint64_t pts_ms, PixelFormat format);

// Tight Nv12 from 8-bit planar 4:2:0 (the software decoders' layout).
CpuFrame pack_yuv420_nv12(PlaneView luma, PlaneView u, PlaneView v, uint32_t width, uint32_t height,
                          uint64_t pts_ms);

// Tight P010 from 10-bit little-endian planar 4:2:0: each sample moves to the top ten
// bits of its 16-bit word.
CpuFrame pack_yuv420p10_p010(PlaneView luma, PlaneView u, PlaneView v, uint32_t width,
                             uint32_t height, uint64_t pts_ms);

// Whether decoded pictures may stay on the GPU, from TAVREN_ZEROCOPY: exactly "0", "no"
// or "false" turns that off.
bool zero_copy_enabled(const std::optional<std::string>& setting);

}  // namespace tavren::media
