#include "media/decode/bt709_to_rgba.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

namespace tavren::media {

namespace {

// The terms of each output channel for every sample value, so a pixel costs three adds.
// The sums keep the order of the formulas, so the results match them bit for bit:
//   R = V'·1.792741 + Y',  G = V'·(−0.532909) + (U'·(−0.213249) + Y'),  B = Y' + U'·2.112402
template <size_t kLevels>
struct Bt709Tables {
  std::array<float, kLevels> luma{};
  std::array<float, kLevels> red_v{};
  std::array<float, kLevels> green_v{};
  std::array<float, kLevels> green_u{};
  std::array<float, kLevels> blue_u{};

  Bt709Tables() {
    const float scale = static_cast<float>(kLevels - 1);
    for (size_t i = 0; i < kLevels; ++i) {
      const float sample = static_cast<float>(i) / scale;
      const float centred = sample - 0.5f;
      luma[i] = (sample - 0.0625f) * 1.164383f;
      red_v[i] = centred * 1.792741f;
      green_v[i] = centred * -0.532909f;
      green_u[i] = centred * -0.213249f;
      blue_u[i] = centred * 2.112402f;
    }
  }
};

// Clamps to 0…1, scales to 0…255 and rounds half away from zero. The scaled value is not
// negative, so its whole part and exact fraction (Sterbenz) round it without a libm call.
uint8_t to_byte(float value) {
  const float scaled = std::clamp(value, 0.0f, 1.0f) * 255.0f;
  const auto whole = static_cast<int>(scaled);
  return static_cast<uint8_t>(whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

uint16_t sample10(const uint8_t* at) {
  return static_cast<uint16_t>((at[0] | (at[1] << 8)) >> 6);
}

// Reads one planar sample at a sample index: bytes for Nv12, 10-bit words for P010.
template <size_t kLevels>
uint32_t read_sample(const uint8_t* data, size_t index) {
  if constexpr (kLevels == 256) {
    return data[index];
  } else {
    return sample10(data + 2 * index);
  }
}

// Where a picture's samples are, in sample indices from each base: the chroma pair of
// column pair x on chroma row j is at u/v + j·chroma_stride + (x/2)·chroma_step.
struct SampleLayout {
  const uint8_t* luma = nullptr;
  size_t luma_stride = 0;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  size_t u_stride = 0;
  size_t v_stride = 0;
  size_t chroma_step = 1;
};

// Nv12 and P010: tight planes, chroma interleaved after luma.
template <size_t kLevels>
SampleLayout joined_layout(const CpuFrame& frame) {
  const size_t w = frame.width;
  const size_t sample_bytes = kLevels == 256 ? 1 : 2;
  const size_t chroma_row = 2 * ((w + 1) / 2);
  const uint8_t* chroma = frame.data.data() + w * frame.height * sample_bytes;
  return {frame.data.data(), w, chroma, chroma + sample_bytes, chroma_row, chroma_row, 2};
}

SampleLayout planar_layout(const PlanarPicture& picture) {
  const auto& [y, u, v] = picture.planes;
  return {y.data, y.stride, u.data, v.data, u.stride, v.stride, 1};
}

template <size_t kLevels>
void planar_to_rgba(const SampleLayout& layout, size_t w, size_t h, std::vector<uint8_t>& out) {
  static const Bt709Tables<kLevels> tables;
  uint8_t* pixel = out.data();
  for (size_t y = 0; y < h; ++y) {
    const size_t u_base = (y / 2) * layout.u_stride;
    const size_t v_base = (y / 2) * layout.v_stride;
    const size_t luma_base = y * layout.luma_stride;
    for (size_t x = 0; x < w; x += 2) {
      // Both pixels of a pair share their chroma terms.
      const size_t pair = (x / 2) * layout.chroma_step;
      const uint32_t u = read_sample<kLevels>(layout.u, u_base + pair);
      const uint32_t v = read_sample<kLevels>(layout.v, v_base + pair);
      const float red_v = tables.red_v[v];
      const float green_v = tables.green_v[v];
      const float green_u = tables.green_u[u];
      const float blue_u = tables.blue_u[u];
      const size_t last = std::min(x + 2, w);
      for (size_t column = x; column < last; ++column) {
        const float luma = tables.luma[read_sample<kLevels>(layout.luma, luma_base + column)];
        pixel[0] = to_byte(red_v + luma);
        pixel[1] = to_byte(green_v + (green_u + luma));
        pixel[2] = to_byte(luma + blue_u);
        pixel[3] = 255;
        pixel += 4;
      }
    }
  }
}

// Whether each plane of an I420 picture holds the rows the picture's size needs.
bool planes_hold_picture(const CpuFrame& frame) {
  const auto& [y, u, v] = frame.planar.planes;
  const size_t chroma_width = (size_t{frame.width} + 1) / 2;
  const size_t chroma_height = (size_t{frame.height} + 1) / 2;
  return y.data != nullptr && u.data != nullptr && v.data != nullptr &&
         y.holds(frame.width, frame.height) && u.holds(chroma_width, chroma_height) &&
         v.holds(chroma_width, chroma_height);
}

void bgra_to_rgba(const CpuFrame& frame, std::vector<uint8_t>& out) {
  const size_t pixels = size_t{frame.width} * frame.height;
  const uint8_t* in = frame.data.data();
  uint8_t* pixel = out.data();
  for (size_t i = 0; i < pixels; ++i, in += 4, pixel += 4) {
    pixel[0] = in[2];
    pixel[1] = in[1];
    pixel[2] = in[0];
    pixel[3] = 255;
  }
}

std::string_view format_label(PixelFormat format) {
  switch (format) {
    case PixelFormat::Bgra8:
      return "BGRA";
    case PixelFormat::Nv12:
      return "NV12";
    case PixelFormat::P010:
      return "P010";
    case PixelFormat::I420:
      return "I420";
  }
  return "?";
}

}  // namespace

Result<std::vector<uint8_t>> frame_to_rgba(const CpuFrame& frame) {
  const uint64_t expected = picture_size(frame.format, frame.width, frame.height);
  if (frame.format == PixelFormat::I420) {
    if (!planes_hold_picture(frame)) {
      return Error(fmt::format("I420 frame is short: its planes do not hold {}x{}", frame.width,
                               frame.height));
    }
  } else if (frame.data.size() < expected) {
    return Error(fmt::format("{} frame is short: expected {} bytes for {}x{}, got {}",
                             format_label(frame.format), expected, frame.width, frame.height,
                             frame.data.size()));
  }
  std::vector<uint8_t> out(size_t{frame.width} * frame.height * 4);
  switch (frame.format) {
    case PixelFormat::Bgra8:
      bgra_to_rgba(frame, out);
      break;
    case PixelFormat::Nv12:
      planar_to_rgba<256>(joined_layout<256>(frame), frame.width, frame.height, out);
      break;
    case PixelFormat::P010:
      planar_to_rgba<1024>(joined_layout<1024>(frame), frame.width, frame.height, out);
      break;
    case PixelFormat::I420:
      planar_to_rgba<256>(planar_layout(frame.planar), frame.width, frame.height, out);
      break;
  }
  return out;
}

}  // namespace tavren::media
