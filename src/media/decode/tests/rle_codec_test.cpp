/*
 * Checks the run-length codec in both directions, the demo pattern it is tried on, and how the
 * software decoders bear packets with false sizes. A packet's data is one format byte (0 for
 * Bgra8, 1 for Nv12, 2 for P010) followed by (count, value) pairs; width, height and time travel
 * in the packet around it. Decoding gives a picture when the runs fill the declared size exactly,
 * and nothing otherwise. The last test sends forged and truncated packets through decode_software
 * while an AllocationWatch measures memory.
 */
#include "media/decode/rle_codec.hpp"

#include <gtest/gtest.h>

#include "decode_fixtures.hpp"
#include "media/decode/demo_pattern.hpp"
#include "media/decode/jpeg_decoder.hpp"
#include "media/decode/software_decoders.hpp"
#include "support/allocation_watch.hpp"

namespace tavren::media {
namespace {

using protocol::VideoCodec;
using testing::packet_of;

std::optional<CpuFrame> rle(uint32_t width, uint32_t height, std::vector<uint8_t> data) {
  return rle_decode(packet_of(VideoCodec::Rle, width, height, std::move(data)));
}

// Valid data has an odd length, the format byte plus whole pairs. In {0, 0, 5, 2, 1, 0, 7, 2, 3}
// the pairs are (0, 5), (2, 1), (0, 7) and (2, 3), which give 1, 1, 3, 3: the four bytes of one
// Bgra8 pixel.
TEST(RleDecode, PacketsAndTheirPictures) {
  struct Case {
    const char* what;
    uint32_t width, height;
    std::vector<uint8_t> data;
    std::optional<std::vector<uint8_t>> picture;
  };
  const std::vector<Case> cases{
      {"the format byte alone, no pixels", 0, 5, {0}, std::vector<uint8_t>{}},
      {"runs of 0 on an empty picture", 0, 0, {2, 0, 1, 0, 2}, std::vector<uint8_t>{}},
      {"the format byte alone for a pixel", 1, 1, {0}, std::nullopt},
      {"one run of four", 1, 1, {0, 4, 9}, std::vector<uint8_t>{9, 9, 9, 9}},
      {"runs of 0 add nothing",
       1,
       1,
       {0, 0, 5, 2, 1, 0, 7, 2, 3},
       std::vector<uint8_t>{1, 1, 3, 3}},
      {"an even length", 1, 1, {0, 4}, std::nullopt},
      {"format 3", 1, 1, {3, 4, 9}, std::nullopt},
      {"empty data", 0, 0, {}, std::nullopt},
      {"one byte short", 1, 1, {0, 3, 9}, std::nullopt},
      {"one byte over", 1, 1, {0, 5, 9}, std::nullopt},
      {"nv12 2x2 with its chroma pair",
       2,
       2,
       {1, 4, 16, 2, 128},
       std::vector<uint8_t>{16, 16, 16, 16, 128, 128}},
      {"nv12 2x2, the luma alone", 2, 2, {1, 4, 16}, std::nullopt},
      {"nv12 5x3, chroma rounded up: 15 + 2·3·2 bytes",
       5,
       3,
       {1, 15, 1, 12, 2},
       [] {
         std::vector<uint8_t> out(15, 1);
         out.resize(27, 2);
         return out;
       }()},
      {"nv12 5x3, chroma rounded down", 5, 3, {1, 15, 1, 8, 2}, std::nullopt},
      {"p010 2x2", 2, 2, {2, 12, 0}, std::vector<uint8_t>(12, 0)},
  };
  for (const Case& c : cases) {
    const auto frame = rle(c.width, c.height, c.data);
    // This has to stop the test on a mismatch, because c.picture is dereferenced below whenever a
    // frame came back.
    ASSERT_EQ(frame.has_value(), c.picture.has_value()) << c.what;
    if (frame) {
      EXPECT_EQ(frame->data, *c.picture) << c.what;
    }
  }
}

TEST(RleDecode, FormatAndSizeComeThroughFromThePacket) {
  // The packet has no field for the pixel format: Nv12 comes from the leading 1. The runs give 15
  // + 12 = 27 bytes, which is 5x3 with its chroma rounded up.
  auto packet = packet_of(VideoCodec::Rle, 5, 3, {1, 15, 1, 12, 2});
  packet.pts_ms = 77;
  const auto frame = rle_decode(packet);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->format, PixelFormat::Nv12);
  EXPECT_EQ(frame->width, 5u);
  EXPECT_EQ(frame->height, 3u);
  EXPECT_EQ(frame->pts_ms, 77u);
  EXPECT_EQ(frame->data.size(), 27u);
}

TEST(RleEncode, RunsAreCutAt255AndDecodeBack) {
  // 150 pixels of 4 bytes make 600 equal bytes. A count is one byte, so the run splits into 255 +
  // 255 + 90.
  const CpuFrame flat{std::vector<uint8_t>(600, 7), 5, 150, 1, PixelFormat::Bgra8};
  const auto packet = rle_encode({3, VideoCodec::Rle}, flat);
  EXPECT_EQ(packet.data.to_vector(), (std::vector<uint8_t>{0, 255, 7, 255, 7, 90, 7}));
  EXPECT_TRUE(packet.keyframe);
  EXPECT_EQ(packet.rung, 3u);
  EXPECT_EQ(packet.codec, VideoCodec::Rle);
  EXPECT_EQ(packet.pts_ms, 5u);
  EXPECT_EQ(packet.monitor_id, 0u);
  EXPECT_EQ(packet.timings, protocol::StageTimings{});
  const auto decoded = rle_decode(packet);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, flat);

  const CpuFrame empty{{}, 0, 0, 0, PixelFormat::Nv12};
  // An empty picture still carries its format byte, without which the decoder would refuse it.
  EXPECT_EQ(rle_encode({}, empty).data.to_vector(), std::vector<uint8_t>{1});
}

TEST(RleEncode, TheDemoPatternGoesRoundTrip) {
  const CpuFrame frame = demo_frame(97, 31, 1234);
  const auto decoded = rle_decode(rle_encode({}, frame));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, frame);
}

TEST(DemoPattern, ChannelsWrapModulo256) {
  // Blue is the first argument plus the column, green the first argument plus the row, both modulo
  // 256. Starting at 250, blue passes from 255 to 0 in column 6; further down, row 299 of a
  // one-pixel-wide picture has green 43.
  const auto row = demo_test_pattern(250, 10, 1);
  ASSERT_EQ(row.size(), 40u);
  const uint8_t blues[] = {250, 251, 252, 253, 254, 255, 0, 1, 2, 3};
  for (size_t x = 0; x < 10; ++x) {
    EXPECT_EQ(row[4 * x], blues[x]);
    EXPECT_EQ(row[4 * x + 1], 250);
    EXPECT_EQ(row[4 * x + 2], 250);
    EXPECT_EQ(row[4 * x + 3], 255);
  }
  EXPECT_EQ(demo_test_pattern(0, 1, 300)[4 * 299 + 1], 299 % 256);
}

// A hostile peer's packet must neither give a picture nor make the decoder take much
// memory, however large the size it declares.
TEST(HostileVideoPackets, GiveNoPictureAndTakeNoLargeAllocation) {
  if (!tavren::testing::AllocationWatch::available()) GTEST_SKIP() << "needs the sanitizer build";

  std::vector<uint8_t> many_runs{0};  // 1 MiB of full runs: 255 MiB if expanded
  // 2^19 pairs expand to 133,693,440 bytes. That is more than the 100,000,000 of a 5000x5000 Bgra8
  // picture and far less than 65535x65535 needs, so the cases below err on both sides.
  for (size_t i = 0; i < (1u << 19); ++i)
    many_runs.insert(many_runs.end(), {255, 1});
  auto jpeg_claiming = [](uint32_t side) {
    auto jpeg = testing::fixture_packets("mjpeg_colours.pkts").at(0).data.to_vector();
    // Finds the first start-of-frame marker and overwrites its size. After the two marker bytes
    // come a two-byte length and one byte of precision, so height begins at i + 5 and width at i +
    // 7, both big-endian.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
      if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc1 || jpeg[i + 1] == 0xc2)) {
        jpeg[i + 5] = static_cast<uint8_t>(side >> 8);  // height, then width
        jpeg[i + 6] = static_cast<uint8_t>(side);
        jpeg[i + 7] = static_cast<uint8_t>(side >> 8);
        jpeg[i + 8] = static_cast<uint8_t>(side);
        break;
      }
    }
    return jpeg;
  };
  auto vp8_claiming = [](uint32_t side) {
    auto keyframe = testing::fixture_packets("vp8_5x3.pkts").at(0).data.to_vector();
    // In a VP8 keyframe bytes 6 to 9 hold width and height, little-endian, 14 bits each with two
    // scaling bits above. 16383 is the largest size that fits, and leaves the scaling bits zero.
    keyframe[6] = static_cast<uint8_t>(side);
    keyframe[7] = static_cast<uint8_t>(side >> 8);
    keyframe[8] = static_cast<uint8_t>(side);
    keyframe[9] = static_cast<uint8_t>(side >> 8);
    return keyframe;
  };
  auto truncated = [](const char* name, size_t keep) {
    auto data = testing::fixture_packets(name).at(0).data.to_vector();
    data.resize(std::min(keep, data.size()));
    return data;
  };
  struct Case {
    const char* what;
    protocol::EncodedPacket packet;
  };
  // The first case aims at 32-bit arithmetic: 2^16 · 2^14 · 4 is 2^32, so a wrapped size of 0
  // would match the empty stream. UINT32_MAX squared times 4 overflows 64 bits too. The two large
  // JPEGs differ in their packet: one contradicts its header, while the other agrees with it and
  // has to be refused for another reason.
  const std::vector<Case> cases{
      {"RLE 65536x16384 (w·h·4 wraps 32 bits to 0) from an empty stream",
       packet_of(VideoCodec::Rle, 65536, 16384, {0})},
      {"RLE runs far past a 1x1 picture", packet_of(VideoCodec::Rle, 1, 1, many_runs)},
      {"RLE declaring 65535x65535", packet_of(VideoCodec::Rle, 65535, 65535, many_runs)},
      {"RLE of 1 MiB declaring 5000x5000, fewer bytes than its runs give",
       packet_of(VideoCodec::Rle, 5000, 5000, many_runs)},
      {"RLE declaring 4294967295 squared",
       packet_of(VideoCodec::Rle, UINT32_MAX, UINT32_MAX, many_runs)},
      {"JPEG header of 65500x65500 in a 16x16 packet",
       packet_of(VideoCodec::Mjpeg, 16, 16, jpeg_claiming(65500))},
      {"JPEG header of 65500x65500 matching its packet",
       packet_of(VideoCodec::Mjpeg, 65500, 65500, jpeg_claiming(65500))},
      {"VP8 keyframe of 16383x16383", packet_of(VideoCodec::Vp8, 5, 3, vp8_claiming(16383))},
      {"truncated AV1", packet_of(VideoCodec::Av1, 64, 64, truncated("av1_8bit.pkts", 40))},
      {"truncated VP8", packet_of(VideoCodec::Vp8, 64, 64, truncated("vp8_161x91.pkts", 40))},
      {"truncated JPEG",
       packet_of(VideoCodec::Mjpeg, 16, 16, truncated("mjpeg_colours.pkts", 200))},
  };
  constexpr size_t kLargest = 16u << 20;
  {
    // A control for the watch: if it reported nothing, the limits below would pass without testing
    // anything. The block frees its 32 MiB before the cases run.
    const tavren::testing::AllocationWatch control;
    const std::vector<uint8_t> large(2 * kLargest);
    ASSERT_GE(control.largest_allocation(), large.size()) << "the watch sees allocations";
  }
  for (const Case& c : cases) {
    // Fresh decoders keep one broken stream from affecting the next case. They are created before
    // the watch, so that it starts with them already in place.
    SoftwareDecoders decoders;
    const tavren::testing::AllocationWatch watch;
    EXPECT_FALSE(decode_software(decoders, c.packet).has_value()) << c.what;
    EXPECT_LT(watch.largest_allocation(), kLargest) << c.what;
    EXPECT_LT(watch.peak_above_start(), 2 * kLargest) << c.what;
  }
}

}  // namespace
}  // namespace tavren::media
