/*
 * Checks how CPU frames become RGBA and how saving them as PNG fails. Frames are built by hand in
 * Nv12, P010, I420 or Bgra8 and go through frame_to_rgba, whose result is held against fixed
 * colours, against the same picture in another layout, or against formula_rgb, a plain restatement
 * of the arithmetic. Buffers one byte short must give an error rather than a picture. The PNG test
 * covers failures of write_frame_png, with a temporary directory for its paths.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "decode_fixtures.hpp"
#include "media/decode/bt709_to_rgba.hpp"
#include "media/decode/png_writer.hpp"
#include "media/decode/software_decoders.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

namespace tavren::media {
namespace {

using tavren::testing::HasError;
using tavren::testing::IsOk;

// Builds a 2x2 picture of one colour, four luma samples sharing one (U, V) pair, and returns its
// first pixel. P010 keeps a 10-bit sample in the top bits of a little-endian word: 64 << 6 is
// 0x1000, stored as 0x00, 0x10.
std::array<uint8_t, 3> rgb_of(PixelFormat format, uint16_t y, uint16_t u, uint16_t v) {
  CpuFrame frame{{}, 0, 2, 2, format};
  if (format == PixelFormat::Nv12) {
    frame.data = {uint8_t(y), uint8_t(y), uint8_t(y), uint8_t(y), uint8_t(u), uint8_t(v)};
  } else {
    for (uint16_t sample : {y, y, y, y, u, v}) {
      const uint16_t stored = static_cast<uint16_t>(sample << 6);
      frame.data.push_back(static_cast<uint8_t>(stored));
      frame.data.push_back(static_cast<uint8_t>(stored >> 8));
    }
  }
  auto rgba = frame_to_rgba(frame);
  EXPECT_THAT(rgba, IsOk());
  // The zeros returned here would match an expected black, but the expectation above has by then
  // failed the test.
  if (!rgba.ok()) return {};
  EXPECT_EQ((*rgba)[3], 255);
  return {(*rgba)[0], (*rgba)[1], (*rgba)[2]};
}

TEST(Bt709ToRgba, LimitedRangeSamples) {
  struct Case {
    PixelFormat format;
    uint16_t y, u, v;
    std::array<uint8_t, 3> rgb;
  };
  // The expected values include rounding and clamping. Nv12 0, 0, 0 drives red and blue below
  // zero, while green comes to about 76.6 and rounds to 77. P010 samples count as fractions of
  // 1023: for 940, 512, 512 the channels are about 254.49, 254.18 and 254.53, so blue alone rounds
  // to 255.
  for (const Case& c : {
           Case{PixelFormat::Nv12, 16, 128, 128, {1, 0, 1}},  // 128 sits 1/255 above the centre
           Case{PixelFormat::Nv12, 235, 128, 128, {255, 255, 255}},
           Case{PixelFormat::Nv12, 128, 128, 128, {131, 130, 132}},
           Case{PixelFormat::Nv12, 0, 0, 0, {0, 77, 0}},
           Case{PixelFormat::P010, 64, 512, 512, {0, 0, 0}},
           Case{PixelFormat::P010, 940, 512, 512, {254, 254, 255}},
           Case{PixelFormat::P010, 1023, 512, 512, {255, 255, 255}},  // 0xFFC0 normalises to 1.0
       }) {
    EXPECT_EQ(rgb_of(c.format, c.y, c.u, c.v), c.rgb) << c.y << " " << c.u << " " << c.v;
  }
}

// Three planes read in place, padded rows included, give what their tight Nv12 form gives,
// odd sizes rounding the chroma halves up; planes too short for the size are refused.
TEST(Bt709ToRgba, PlanesInPlaceConvertAsTheirNv12Form) {
  for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{5, 3}, {6, 4}, {1, 1}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const size_t chroma_width = (width + 1) / 2;
    const size_t chroma_height = (height + 1) / 2;
    // Rows padded to 16 bytes, the padding filled with what would show if it were read.
    const size_t stride = 16;
    std::vector<uint8_t> y(stride * height, 0xee), u(stride * chroma_height, 0xee),
        v(stride * chroma_height, 0xee);
    CpuFrame nv12{{}, 0, width, height, PixelFormat::Nv12};
    for (size_t row = 0; row < height; ++row) {
      for (size_t x = 0; x < width; ++x) {
        // The cast wraps in the 6x4 picture: index 18 gives 250, index 19 gives 263, stored as 7.
        y[row * stride + x] = static_cast<uint8_t>(16 + 13 * (row * width + x));
        nv12.data.push_back(y[row * stride + x]);
      }
    }
    // Chroma goes in after the whole luma plane, U before V, because push_back lays out the Nv12
    // bytes in their final order.
    for (size_t row = 0; row < chroma_height; ++row) {
      for (size_t x = 0; x < chroma_width; ++x) {
        u[row * stride + x] = static_cast<uint8_t>(40 + 31 * (row + x));
        v[row * stride + x] = static_cast<uint8_t>(220 - 27 * (row + 2 * x));
        nv12.data.push_back(u[row * stride + x]);
        nv12.data.push_back(v[row * stride + x]);
      }
    }
    const auto view = [&](const std::vector<uint8_t>& plane) {
      // The view holds a bare pointer, so y, u and v must neither be resized nor go out of scope
      // while i420 or cut is in use.
      return PlaneView{plane.data(), plane.size(), stride};
    };
    CpuFrame i420{{}, 0, width, height, PixelFormat::I420, {{view(y), view(u), view(v)}, {}}};
    const auto expected = frame_to_rgba(nv12);
    ASSERT_THAT(expected, IsOk());
    EXPECT_EQ(frame_to_rgba(i420).value(), expected.value());

    CpuFrame cut = i420;
    // One byte less than the picture needs: the last V row counts up to its last sample, not its
    // padding. For 5x3 that is 16 + 3 = 19 bytes, cut to 18.
    cut.planar.planes[2].length = stride * (chroma_height - 1) + chroma_width - 1;
    EXPECT_THAT(frame_to_rgba(cut), HasError("I420 frame is short"));
  }
}

// The conversion written out as the formulas read, one pixel at a time.
std::array<uint8_t, 3> formula_rgb(float y, float u, float v) {
  const float luma = (y - 0.0625f) * 1.164383f;
  const float cb = u - 0.5f;
  const float cr = v - 0.5f;
  // Red, green, blue. Float addition depends on its order, so regrouping the terms could move a
  // value that lies next to a rounding boundary, and the test using this asks for exact equality.
  const float channels[3] = {cr * 1.792741f + luma, cr * -0.532909f + (cb * -0.213249f + luma),
                             luma + cb * 2.112402f};
  std::array<uint8_t, 3> out{};
  for (size_t i = 0; i < 3; ++i) {
    // The clamp comes before the cast because converting an out-of-range float to uint8_t is
    // undefined.
    const float scaled = std::round(std::clamp(channels[i], 0.0f, 1.0f) * 255.0f);
    out[i] = static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
  }
  return out;
}

TEST(Bt709ToRgba, MatchesTheFormulasForEverySampledColour) {
  // One row of pixels, each with its own chroma pair: every third value of each sample.
  std::vector<std::array<uint8_t, 3>> colours;
  // The steps run 0, 3, ... 255, both ends included: 86 values a sample, 86³ = 636,056 colours.
  for (int y = 0; y < 256; y += 3) {
    for (int u = 0; u < 256; u += 3) {
      for (int v = 0; v < 256; v += 3)
        colours.push_back({uint8_t(y), uint8_t(u), uint8_t(v)});
    }
  }
  // Two pixels a colour, since one chroma pair spans two columns. With a single row, luma and
  // chroma take w bytes each, so pair i starts at w + 2i.
  const uint32_t w = static_cast<uint32_t>(colours.size() * 2);
  CpuFrame frame{std::vector<uint8_t>(picture_size(PixelFormat::Nv12, w, 1)), 0, w, 1,
                 PixelFormat::Nv12};
  for (size_t i = 0; i < colours.size(); ++i) {
    frame.data[2 * i] = frame.data[2 * i + 1] = colours[i][0];
    frame.data[w + 2 * i] = colours[i][1];
    frame.data[w + 2 * i + 1] = colours[i][2];
  }
  auto rgba = frame_to_rgba(frame);
  ASSERT_THAT(rgba, IsOk());
  size_t wrong = 0;
  for (size_t i = 0; i < colours.size(); ++i) {
    const auto expected =
        formula_rgb(colours[i][0] / 255.0f, colours[i][1] / 255.0f, colours[i][2] / 255.0f);
    // Two RGBA pixels make 8 bytes a colour; the first of them is compared, without its alpha.
    // Mismatches are counted so that a broken formula gives one failure, not thousands.
    const uint8_t* got = rgba->data() + 8 * i;
    wrong += !std::equal(expected.begin(), expected.end(), got);
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(Bt709ToRgba, BgraIsReorderedAndMadeOpaque) {
  // The alphas 0 and 7 differ from 255, so a copied alpha would show.
  const CpuFrame frame{{1, 2, 3, 0, 4, 5, 6, 7}, 0, 2, 1, PixelFormat::Bgra8};
  auto rgba = frame_to_rgba(frame);
  ASSERT_THAT(rgba, IsOk());
  EXPECT_EQ(*rgba, (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST(Bt709ToRgba, ShortFramesAreRefusedWithTheirSizes) {
  struct Case {
    PixelFormat format;
    uint32_t width, height;
    size_t length;
    const char* message;
  };
  for (const Case& c : {
           Case{PixelFormat::Nv12, 3, 3, 16,
                "NV12 frame is short: expected 17 bytes for 3x3, got 16"},
           Case{PixelFormat::P010, 3, 3, 33,
                "P010 frame is short: expected 34 bytes for 3x3, got 33"},
           Case{PixelFormat::Bgra8, 2, 2, 15,
                "BGRA frame is short: expected 16 bytes for 2x2, got 15"},
       }) {
    const CpuFrame frame{std::vector<uint8_t>(c.length), 0, c.width, c.height, c.format};
    EXPECT_THAT(frame_to_rgba(frame), HasError(c.message));
    // The + 1 makes up the missing byte and the + 5 is surplus. Nv12 3x3 needs 9 luma bytes and 2
    // · 2 · 2 chroma bytes, 17 in all, and gets 22.
    EXPECT_THAT(frame_to_rgba(CpuFrame{std::vector<uint8_t>(c.length + 1 + 5), 0, c.width, c.height,
                                       c.format}),
                IsOk())
        << "extra bytes are ignored";
  }
}

TEST(WriteFramePng, FailuresCarryTheirCause) {
  const tavren::testing::TempDir dir;
  const CpuFrame frame{std::vector<uint8_t>(4), 0, 1, 1, PixelFormat::Bgra8};
  EXPECT_THAT(write_frame_png(dir / "missing" / "x.png", frame),
              HasError("cannot create " + (dir / "missing" / "x.png").string() +
                       ": No such file or directory"));
  EXPECT_THAT(write_frame_png(dir / "short.png", CpuFrame{{}, 0, 1, 1, PixelFormat::Bgra8}),
              HasError("BGRA frame is short"));
  // A refused frame must not leave an empty or partial file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "short.png"));
}

}  // namespace
}  // namespace tavren::media
