/*
 * Runs recorded AV1, VP8 and MJPEG streams through decode_software and compares the pictures with
 * reference files, then checks i420_to_nv12 on small planes. A SoftwareDecoders object keeps state
 * between packets, so a stream has to pass through one object in order, as decode_all does; tests
 * of unrelated packets make a new one each time. The 8-bit colour AV1 and VP8 pictures arrive as
 * I420 planes and are brought to Nv12 by nv12_form before comparison. Log messages are part of
 * what is checked, captured from before the first decode.
 */
#include "media/decode/software_decoders.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "decode_fixtures.hpp"
#include "env/log.hpp"
#include "media/decode/i420_to_nv12.hpp"

namespace tavren::media {
namespace {

using protocol::VideoCodec;
using testing::fixture_bytes;
using testing::fixture_packets;
using testing::packet_of;

// Decodes every packet of a fixture on one monitor's decoders; a slot per packet.
std::vector<std::optional<CpuFrame>> decode_all(std::string_view name) {
  // Later packets may be interframes that build on earlier pictures, so the whole stream shares
  // these decoders.
  SoftwareDecoders decoders;
  std::vector<std::optional<CpuFrame>> out;
  for (const auto& packet : fixture_packets(name))
    out.push_back(decode_software(decoders, packet));
  // The decoders end here while the frames live on, so the planes of an I420 frame must stay
  // readable without the decoder that made them.
  return out;
}

// The picture in tight Nv12, whichever layout the decoder handed on.
std::vector<uint8_t> nv12_form(const CpuFrame& frame) {
  // Another format is returned as it is, so the result is Nv12 only if the frame was Nv12 or I420.
  if (frame.format != PixelFormat::I420) return frame.data;
  const auto& planes = frame.planar.planes;
  return i420_to_nv12(planes[0], planes[1], planes[2], frame.width, frame.height);
}

struct LosslessCase {
  const char* stream;
  const char* reference;
  // The expected count is written down so that a stream or reference file that lost pictures
  // fails, rather than having fewer of them compared.
  size_t packets;
};

// AV1 and VP8 decoding is exact by their standards, so the reference decoders' pictures
// (libaom and ffmpeg's own VP8) must match byte for byte. 8-bit 4:2:0 comes planar; every
// picture is held to the end, so a decoder reusing a buffer a frame still holds shows.
TEST(SoftwareDecoders, StreamsDecodeToTheirReferencePicturesOnePerPacket) {
  for (const LosslessCase& c : {
           LosslessCase{"av1_8bit.pkts", "av1_8bit.nv12", 3},
           LosslessCase{"av1_5x3.pkts", "av1_5x3.nv12", 3},
           LosslessCase{"av1_161x91.pkts", "av1_161x91.nv12", 2},
           LosslessCase{"vp8_5x3.pkts", "vp8_5x3.nv12", 3},
           LosslessCase{"vp8_161x91.pkts", "vp8_161x91.nv12", 2},
       }) {
    SCOPED_TRACE(c.stream);
    const auto packets = fixture_packets(c.stream);
    const auto frames = decode_all(c.stream);
    const auto reference = fixture_bytes(c.reference);
    ASSERT_EQ(frames.size(), c.packets);
    // For 161x91 this is 14,651 luma bytes and 81 · 46 · 2 = 7,452 chroma bytes, 22,103 in all.
    // The reference file is these pictures end to end, so picture i starts at i · size.
    const size_t size = picture_size(PixelFormat::Nv12, packets[0].width, packets[0].height);
    ASSERT_EQ(reference.size(), size * c.packets);
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_TRUE(frames[i].has_value()) << "packet " << i;
      EXPECT_EQ(frames[i]->format, PixelFormat::I420);
      // An I420 frame carries its pixels in planar, and data stays empty.
      EXPECT_TRUE(frames[i]->data.empty());
      EXPECT_EQ(frames[i]->width, packets[i].width);
      EXPECT_EQ(frames[i]->height, packets[i].height);
      EXPECT_EQ(frames[i]->pts_ms, i);
      const std::vector<uint8_t> expected(
          reference.begin() + static_cast<ptrdiff_t>(i * size),
          reference.begin() + static_cast<ptrdiff_t>((i + 1) * size));
      // Compared inside EXPECT_TRUE so that a failure doesn't print thousands of bytes.
      EXPECT_TRUE(nv12_form(*frames[i]) == expected)
          << "packet " << i << " differs from its reference";
    }
  }
}

TEST(SoftwareDecoders, MonochromeAv1HasNeutralChroma) {
  const auto frames = decode_all("av1_gray.pkts");
  const auto luma = fixture_bytes("av1_gray.gray");
  ASSERT_EQ(frames.size(), 3u);
  ASSERT_EQ(luma.size(), 3u * 4096);
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(frames[i].has_value()) << i;
    // 64x64 luma is 4096 bytes and the halved chroma adds 2048. The stream has no chroma of its
    // own, so those bytes must be 128, the neutral value; zeros would tint the picture green.
    // Unlike the colour streams, the pixels are in data.
    ASSERT_EQ(frames[i]->data.size(), 6144u);
    EXPECT_TRUE(std::equal(frames[i]->data.begin(), frames[i]->data.begin() + 4096,
                           luma.begin() + static_cast<ptrdiff_t>(i * 4096)))
        << i;
    EXPECT_TRUE(std::all_of(frames[i]->data.begin() + 4096, frames[i]->data.end(), [](uint8_t b) {
      return b == 128;
    })) << i;
  }
}

TEST(SoftwareDecoders, TenBitAv1IsRefusedWithAWarningPerPacket) {
  // The capture has to exist before decoding starts, or the warnings would be missed.
  log::Capture capture;
  const auto frames = decode_all("av1_10bit.pkts");
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& frame : frames)
    EXPECT_FALSE(frame.has_value());
  const auto warnings = capture.with_message("av1: bit depth not handled, only 8-bit is supported");
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].level, log::Level::Warn);
  EXPECT_EQ(warnings[0].target, "vesk_media::av1");
  EXPECT_EQ(warnings[0].field("bit_depth"), "10");
}

TEST(SoftwareDecoders, Vp8JoinedAtAnInterframeWaitsForItsKeyframe) {
  log::Capture capture;
  const auto packets = fixture_packets("vp8_from_interframe.pkts");
  ASSERT_EQ(packets.size(), 5u);
  ASSERT_FALSE(packets[0].keyframe);
  ASSERT_FALSE(packets[1].keyframe);
  ASSERT_TRUE(packets[2].keyframe);
  const auto frames = decode_all("vp8_from_interframe.pkts");
  EXPECT_FALSE(frames[0].has_value());
  EXPECT_FALSE(frames[1].has_value());
  const auto reference = fixture_bytes("vp8_from_interframe.nv12");
  ASSERT_EQ(reference.size(), 5u * 6144);
  // The loop starts at 2 but still indexes the reference by i, because the reference has pictures
  // for the two discarded packets as well.
  for (size_t i = 2; i < 5; ++i) {
    ASSERT_TRUE(frames[i].has_value()) << i;
    // The reference decoded the whole stream: its frame i is ours too.
    const std::vector<uint8_t> expected(reference.begin() + static_cast<ptrdiff_t>(i * 6144),
                                        reference.begin() + static_cast<ptrdiff_t>((i + 1) * 6144));
    EXPECT_TRUE(nv12_form(*frames[i]) == expected) << i;
  }
  const auto waiting =
      capture.with_message("vp8: no keyframe yet -- discarding frames until one arrives");
  // One message for each of the two packets before the keyframe, at Debug level: joining a stream
  // midway is expected, not a failure.
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].level, log::Level::Debug);
  EXPECT_TRUE(waiting[0].field("libvpx").has_value());
  const auto first = capture.with_message("vp8: first frame decoded (libvpx)");
  // Three pictures were decoded, but the first alone is announced.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].level, log::Level::Info);
  EXPECT_EQ(first[0].field("width"), "64");
}

TEST(SoftwareDecoders, Vp8FailureAfterItsFirstPictureWarns) {
  log::Capture capture;
  SoftwareDecoders decoders;
  auto packets = fixture_packets("vp8_5x3.pkts");
  ASSERT_TRUE(decode_software(decoders, packets[0]).has_value());
  std::vector<uint8_t> broken(packets[1].data.begin(), packets[1].data.end());
  // Three bytes are too few for a VP8 frame to decode. As a picture has already come out of these
  // decoders, the failure is a Warn and not the Debug message about waiting for a keyframe.
  broken.resize(3);
  EXPECT_FALSE(decode_software(decoders, packet_of(VideoCodec::Vp8, 5, 3, broken)).has_value());
  // Event 0 belongs to the first picture, event 1 to the broken packet.
  ASSERT_EQ(capture.events().size(), 2u);
  EXPECT_EQ(capture.events()[1].level, log::Level::Warn);
  EXPECT_THAT(capture.events()[1].message, ::testing::StartsWith("vp8: decode failed: "));
}

// Gives the largest difference in any channel of any pixel, pairing bytes 0 and 2 crosswise
// because the two orders differ. The loop runs over the length of bgra, so rgba must be at least
// as long. The subtraction happens in int and can't wrap.
int largest_channel_gap(const std::vector<uint8_t>& bgra, const std::vector<uint8_t>& rgba) {
  int gap = 0;
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    gap = std::max({gap, std::abs(bgra[i + 2] - rgba[i]), std::abs(bgra[i + 1] - rgba[i + 1]),
                    std::abs(bgra[i] - rgba[i + 2]), std::abs(bgra[i + 3] - rgba[i + 3])});
  }
  return gap;
}

// JPEG decoders may round differently, so the colours are checked within a few levels:
// against ffmpeg's own decode, and against the colours the pictures were made of.
TEST(SoftwareDecoders, MjpegDecodesToItsColoursAsBgra) {
  const auto frames = decode_all("mjpeg_colours.pkts");
  const auto reference = fixture_bytes("mjpeg_colours.rgba");
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
  ASSERT_EQ(frames.size(), 4u);
  const size_t size = 16 * 16 * 4;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(frames[i].has_value());
    EXPECT_EQ(frames[i]->format, PixelFormat::Bgra8);
    // Must stop the test on a wrong size, since largest_channel_gap takes the length of this
    // buffer for both.
    ASSERT_EQ(frames[i]->data.size(), size);
    const std::vector<uint8_t> expected(reference.begin() + static_cast<ptrdiff_t>(i * size),
                                        reference.begin() + static_cast<ptrdiff_t>((i + 1) * size));
    EXPECT_LE(largest_channel_gap(frames[i]->data, expected), 3);
    std::vector<uint8_t> flat;
    // One flat 16x16 picture, 256 pixels. The limit against it is one level wider than against
    // ffmpeg's decode, because the JPEG encoding itself moves the colours a little.
    for (size_t p = 0; p < 256; ++p)
      flat.insert(flat.end(), {colours[i][0], colours[i][1], colours[i][2], 255});
    EXPECT_LE(largest_channel_gap(frames[i]->data, flat), 4);
  }
  const auto odd = decode_all("mjpeg_5x3.pkts");
  ASSERT_TRUE(odd.at(0).has_value());
  EXPECT_LE(largest_channel_gap(odd[0]->data, fixture_bytes("mjpeg_5x3.rgba")), 3);
}

TEST(SoftwareDecoders, RefusedPacketsGiveNoPicture) {
  const auto jpeg = fixture_packets("mjpeg_32x16.pkts").at(0);
  struct Case {
    const char* what;
    protocol::EncodedPacket packet;
  };
  const std::vector<Case> cases{
      {"a JPEG of another size than the packet's",
       packet_of(VideoCodec::Mjpeg, 16, 16, jpeg.data.to_vector())},
      {"a QOI picture", packet_of(VideoCodec::Qoi, 1, 1, {'q', 'o', 'i', 'f', 0, 0, 0, 1, 0})},
      {"an empty AV1 packet", packet_of(VideoCodec::Av1, 64, 64, {})},
      {"an empty VP8 packet", packet_of(VideoCodec::Vp8, 64, 64, {})},
      {"an empty JPEG", packet_of(VideoCodec::Mjpeg, 64, 64, {})},
  };
  for (const Case& c : cases) {
    SoftwareDecoders decoders;
    EXPECT_FALSE(decode_software(decoders, c.packet).has_value()) << c.what;
  }
  SoftwareDecoders decoders;
  // Shows that the first case is refused for its size, not for a damaged JPEG.
  EXPECT_TRUE(decode_software(decoders, jpeg).has_value()) << "the same JPEG at its own size";
}

TEST(I420ToNv12, OddSizesRoundTheChromaHalvesUp) {
  // 5 × 3: luma 15 bytes, then 2 chroma rows of 3 (U, V) pairs.
  std::vector<uint8_t> luma(15);
  for (size_t i = 0; i < luma.size(); ++i)
    luma[i] = static_cast<uint8_t>(i);
  // The fourth byte of each row is padding; a 0 in the chroma below would mean the stride was
  // ignored.
  const std::vector<uint8_t> u{100, 101, 102, 0, 110, 111, 112, 0};  // stride 4
  const std::vector<uint8_t> v{200, 201, 202, 0, 210, 211, 212, 0};
  const auto nv12 = i420_to_nv12({luma.data(), luma.size(), 5}, {u.data(), u.size(), 4},
                                 {v.data(), v.size(), 4}, 5, 3);
  ASSERT_EQ(nv12.size(), 27u);
  EXPECT_TRUE(std::equal(luma.begin(), luma.end(), nv12.begin()));
  const std::vector<uint8_t> chroma(nv12.begin() + 15, nv12.end());
  EXPECT_EQ(chroma,
            (std::vector<uint8_t>{100, 200, 101, 201, 102, 202, 110, 210, 111, 211, 112, 212}));
}

TEST(I420ToNv12, RowsOutsideTheirPlanesStayZero) {
  // The luma holds two of the four rows, 8 bytes of 16. The chroma vector serves as both U and V
  // and holds one row of two samples, so the output is 8 sevens, 8 zeros, 4 nines and 4 zeros.
  const std::vector<uint8_t> luma(4 * 2, 7);  // one row short of 4 × 4... and then some
  const std::vector<uint8_t> chroma(2, 9);    // one chroma row of two
  const auto nv12 = i420_to_nv12({luma.data(), luma.size(), 4}, {chroma.data(), chroma.size(), 2},
                                 {chroma.data(), chroma.size(), 2}, 4, 4);
  ASSERT_EQ(nv12.size(), 24u);
  EXPECT_EQ(std::count(nv12.begin(), nv12.begin() + 8, 7), 8);
  EXPECT_EQ(std::count(nv12.begin() + 8, nv12.begin() + 16, 0), 8);
  EXPECT_EQ(std::count(nv12.begin() + 16, nv12.begin() + 20, 9), 4);
  EXPECT_EQ(std::count(nv12.begin() + 20, nv12.end(), 0), 4);
}

}  // namespace
}  // namespace tavren::media
