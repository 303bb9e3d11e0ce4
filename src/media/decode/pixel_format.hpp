#pragma once

#include <cstdint>
#include <optional>

namespace tavren::media {

// The layout of a decoded picture. Planes are tight: no row padding, the chroma plane
// straight after the luma plane. I420 lives only in memory: its three planes stay where the
// decoder left them (see CpuFrame::planar), and no wire byte names it.
enum class PixelFormat : uint8_t { Bgra8 = 0, Nv12 = 1, P010 = 2, I420 = 3 };

// The format a wire byte names, or nothing above 2.
std::optional<PixelFormat> pixel_format_from_byte(uint8_t value);

// Bytes of a whole picture (for I420, of its three planes without row padding). Planar pictures of
// odd size round their chroma halves up: ceil(h/2) chroma rows of 2·ceil(w/2) bytes (twice that for
// P010), the rule every producer and consumer here follows. Computed in 64 bits, so no size wraps.
uint64_t picture_size(PixelFormat format, uint64_t width, uint64_t height);

// The largest picture a decoder takes from a peer: 8192 × 8192 pixels, above any
// monitor a host streams. A declared size beyond it is refused before memory is taken.
inline constexpr uint64_t kMaxPicturePixels = uint64_t{8192} * 8192;
bool picture_size_acceptable(uint64_t width, uint64_t height);

}  // namespace tavren::media
