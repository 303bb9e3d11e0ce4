// Saved pictures read back by the fixtures' own reader, a Python program, which a Windows
// build cannot start.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media/decode/bt709_to_rgba.hpp"
#include "media/decode/png_writer.hpp"
#include "media/decode/software_decoders.hpp"
#include "media/decode/tests/decode_fixtures.hpp"
#include "support/picture_reference.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

namespace tavren::media {
namespace {

using tavren::testing::IsOk;

// A stream picture goes through decoding, conversion and PNG writing, and is then compared with a
// reference that none of these steps produced. Both sides are odd, so rounded-up chroma is covered
// too.
TEST(WriteFramePng, DecodedPictureReadsBackAsItsBt709Colours) {
  const tavren::testing::TempDir dir;
  SoftwareDecoders decoders;
  const auto packet = testing::fixture_packets("av1_161x91.pkts").at(0);
  const auto frame = decode_software(decoders, packet);
  ASSERT_TRUE(frame.has_value());
  const auto png = dir / "frame.png";
  ASSERT_THAT(write_frame_png(png, *frame), IsOk());
  const auto pixels = tavren::testing::read_png_independently(png, dir);
  ASSERT_TRUE(pixels.has_value()) << tavren::testing::read_whole_file(dir / "frame.png.log");
  const size_t w = 161, h = 91;
  ASSERT_EQ(pixels->size(), w * h * 4);

  const auto reference = testing::fixture_bytes("av1_161x91.nv12");  // libaom's picture
  const double worst = tavren::testing::worst_bt709_difference(*pixels, reference, w, h);
  // Rounding to a whole level costs up to 0.5, which leaves 0.25 for the constants.
  EXPECT_LE(worst, 0.75) << "farther from BT.709 than the rounding and the 4-digit constants allow";
}

TEST(WriteFramePng, BgraPictureReadsBackExactly) {
  const tavren::testing::TempDir dir;
  CpuFrame frame{std::vector<uint8_t>(7 * 5 * 4), 0, 7, 5, PixelFormat::Bgra8};
  // The bytes wrap past 255: index 36 gives 252, index 37 gives 3. Alpha varies as well, the first
  // being 21.
  for (size_t i = 0; i < frame.data.size(); ++i)
    frame.data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_THAT(write_frame_png(dir / "b.png", frame), IsOk());
  const auto pixels = tavren::testing::read_png_independently(dir / "b.png", dir);
  ASSERT_TRUE(pixels.has_value());
  // The file is compared with the converted frame, not with frame.data, because conversion swaps
  // red and blue and sets alpha to 255.
  const auto expected = frame_to_rgba(frame);
  ASSERT_THAT(expected, IsOk());
  EXPECT_EQ(*pixels, *expected);
}

}  // namespace
}  // namespace tavren::media
