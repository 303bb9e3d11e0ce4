/*
 * Checks how decode_packet picks a decoder by codec: H264 and Hevc go to a platform decoder opened
 * on the first packet and then kept, the other codecs tested are decoded in software. A fake
 * opener notes each open and each decode in an OpenerRecord, so the tests see how often the
 * platform was asked as well as what came back. A failed open is remembered per codec inside one
 * MonitorDecoders, and a new one starts afresh. The last test checks picture sizes on their own.
 */
#include "media/decode/monitor_decoders.hpp"

#include <gtest/gtest.h>

#include "decode_fixtures.hpp"
#include "env/log.hpp"

namespace tavren::media {
namespace {

using protocol::VideoCodec;
using testing::packet_of;

// Stands in for the platform decoder: gives a 2x2 Nv12 picture per packet.
class FakeAvcodecDecoder : public AvcodecDecoder {
 public:
  // The counter is borrowed, so it must outlive the decoder; the tests declare the record before
  // the MonitorDecoders, which is therefore destroyed first.
  FakeAvcodecDecoder(bool hardware, std::optional<std::string> vendor, int* decoded)
      : hardware_(hardware), vendor_(std::move(vendor)), decoded_(decoded) {}
  bool hardware() const override { return hardware_; }
  std::optional<std::string> vendor() const override { return vendor_; }
  MaybeFrame decode(const protocol::EncodedPacket& packet) override {
    ++*decoded_;
    // A 2x2 Nv12 picture takes 4 luma bytes and one 2-byte chroma pair, 6 in all.
    return DecodedFrame(CpuFrame{std::vector<uint8_t>(6), packet.pts_ms, 2, 2, PixelFormat::Nv12});
  }

 private:
  bool hardware_;
  std::optional<std::string> vendor_;
  int* decoded_;
};

// Filled through references held by the opener and its decoders, so it can be read while they are
// still in use.
struct OpenerRecord {
  std::vector<VideoCodec> opened;
  int decoded = 0;
};

// The record is captured by reference and the settings by value, so only the record has to outlive
// the returned opener.
AvcodecDecoderOpener opener(OpenerRecord& record, bool fail_h264, bool fail_hevc,
                            bool hardware = true, std::optional<std::string> vendor = "Intel") {
  return [&record, fail_h264, fail_hevc, hardware,
          vendor](VideoCodec codec) -> Result<std::unique_ptr<AvcodecDecoder>> {
    // Noted before the failure check, so failed attempts are listed too and a retry would show.
    record.opened.push_back(codec);
    if ((codec == VideoCodec::H264 && fail_h264) || (codec == VideoCodec::Hevc && fail_hevc)) {
      // The context comes first in the logged text: "MFTEnumEx found nothing: no transform".
      return Error("no transform").context("MFTEnumEx found nothing");
    }
    return std::unique_ptr<AvcodecDecoder>(
        std::make_unique<FakeAvcodecDecoder>(hardware, vendor, &record.decoded));
  };
}

// The second packet reuses the decoder, so there are two decodes but one open and one ready line.
// A missing vendor reads "unknown vendor" in the GPU message and "none" in the field, while the
// software message names no vendor at all.
TEST(DecodePacket, FirstH264PacketOpensTheDecoderAndIsDecoded) {
  struct Case {
    bool hardware;
    std::optional<std::string> vendor;
    std::string message;
    std::string vendor_field;
  };
  for (const Case& c :
       {Case{true, "NVIDIA", "h264: Media Foundation decoder ready (GPU / DXVA, NVIDIA)", "NVIDIA"},
        Case{true, std::nullopt,
             "h264: Media Foundation decoder ready (GPU / DXVA, unknown vendor)", "none"},
        Case{false, std::nullopt, "h264: Media Foundation decoder ready (CPU — software decode)",
             "none"}}) {
    log::Capture capture;
    OpenerRecord record;
    MonitorDecoders decoders(opener(record, false, false, c.hardware, c.vendor));
    EXPECT_TRUE(decode_packet(decoders, packet_of(VideoCodec::H264, 2, 2, {1})).has_value());
    EXPECT_TRUE(decode_packet(decoders, packet_of(VideoCodec::H264, 2, 2, {1})).has_value());
    EXPECT_EQ(record.opened, std::vector<VideoCodec>{VideoCodec::H264});
    EXPECT_EQ(record.decoded, 2);
    const auto ready = capture.with_message(c.message);
    ASSERT_EQ(ready.size(), 1u) << c.message;
    EXPECT_EQ(ready[0].target, "vesk_client");
    EXPECT_EQ(ready[0].field("hardware"), c.hardware ? "true" : "false");
    EXPECT_EQ(ready[0].field("vendor"), c.vendor_field);
  }
}

// After the first failure the flag makes later packets return nothing without asking the opener
// again, so 101 packets leave one attempt and one error line. Otherwise every packet of the stream
// would repeat both.
TEST(DecodePacket, AFailedOpenIsGivenUpOnceForThatCodecAndMonitor) {
  log::Capture capture;
  OpenerRecord record;
  MonitorDecoders decoders(opener(record, true, true));
  for (int i = 0; i < 101; ++i) {
    EXPECT_FALSE(decode_packet(decoders, packet_of(VideoCodec::H264, 2, 2, {1})).has_value());
  }
  EXPECT_TRUE(decoders.h264_unavailable);
  EXPECT_FALSE(decoders.hevc_unavailable);
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].level, log::Level::Error);
  EXPECT_EQ(capture.events()[0].target, "vesk_client");
  EXPECT_EQ(capture.events()[0].message,
            "h264: decoder unavailable: MFTEnumEx found nothing: no transform");

  // Hevc has its own flag, so it is still tried once, and its message has different wording.
  EXPECT_FALSE(decode_packet(decoders, packet_of(VideoCodec::Hevc, 2, 2, {1})).has_value());
  EXPECT_EQ(
      capture.events().back().message,
      "hevc: decoder unavailable despite being advertised: MFTEnumEx found nothing: no transform");
  EXPECT_EQ(record.opened, (std::vector<VideoCodec>{VideoCodec::H264, VideoCodec::Hevc}));

  // The flags belong to one MonitorDecoders, so another monitor can open H264 after this one gave
  // up.
  MonitorDecoders other_monitor(opener(record, false, false));
  EXPECT_TRUE(decode_packet(other_monitor, packet_of(VideoCodec::H264, 2, 2, {1})).has_value());
}

// The failure comes first here, to show that it does not block the codec tried after it.
TEST(DecodePacket, HevcFailureLeavesH264Working) {
  log::Capture capture;
  OpenerRecord record;
  MonitorDecoders decoders(opener(record, false, true));
  EXPECT_FALSE(decode_packet(decoders, packet_of(VideoCodec::Hevc, 2, 2, {1})).has_value());
  EXPECT_TRUE(decode_packet(decoders, packet_of(VideoCodec::H264, 2, 2, {1})).has_value());
  EXPECT_EQ(capture.with_message("hevc: Media Foundation decoder ready").size(), 0u);
}

// The opener would succeed for any codec, so an empty list of opens proves it was not called.
TEST(DecodePacket, SoftwareCodecsNeverTouchThePlatformDecoder) {
  OpenerRecord record;
  MonitorDecoders decoders(opener(record, false, false));
  // A missing fixture gives an empty list, and at() then throws, which fails the test instead of
  // reading past the end.
  const auto av1 = testing::fixture_packets("av1_5x3.pkts").at(0);
  const auto vp8 = testing::fixture_packets("vp8_5x3.pkts").at(0);
  const auto jpeg = testing::fixture_packets("mjpeg_5x3.pkts").at(0);
  for (const auto& packet : {av1, vp8, jpeg, packet_of(VideoCodec::Rle, 1, 1, {0, 4, 9})}) {
    const MaybeFrame frame = decode_packet(decoders, packet);
    ASSERT_TRUE(frame.has_value()) << protocol::name(packet.codec);
    EXPECT_TRUE(std::holds_alternative<CpuFrame>(*frame));
  }
  // The bytes hold the Qoi magic but end inside the header, so there is no picture, and the
  // failure does not fall back to the platform decoder.
  EXPECT_FALSE(decode_packet(decoders, packet_of(VideoCodec::Qoi, 1, 1, {'q', 'o', 'i', 'f', 0}))
                   .has_value());
  EXPECT_TRUE(record.opened.empty());
  EXPECT_EQ(decoders.h264, nullptr);
  EXPECT_EQ(decoders.hevc, nullptr);
}

TEST(DecodePacket, ABuildWithoutPlatformDecoderRefusesH264Once) {
  log::Capture capture;
  // Made without an opener, so the first H264 packet fails with the built-in reason and the rest
  // are dropped silently.
  MonitorDecoders decoders;
  const auto packets = testing::fixture_packets("h264_baseline.pkts");
  ASSERT_FALSE(packets.empty());
  for (const auto& packet : packets)
    EXPECT_FALSE(decode_packet(decoders, packet).has_value());
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].message,
            "h264: decoder unavailable: this viewer has no H264 decoder");
}

// P010 at 4x2 has 8 luma and 4 chroma samples of 2 bytes each, 24 bytes. Odd sides round the
// chroma up: 5x3 in Nv12 is 15 luma bytes plus 3 * 2 pairs, 27. The Bgra8 case reaches 2^32, which
// a 32-bit product would turn into 0.
TEST(PixelFormats, PictureSizes) {
  EXPECT_EQ(picture_size(PixelFormat::P010, 4, 2), 24u);
  EXPECT_EQ(picture_size(PixelFormat::Nv12, 1920, 1080), 3110400u);
  EXPECT_EQ(picture_size(PixelFormat::Nv12, 5, 3), 27u);
  EXPECT_EQ(picture_size(PixelFormat::Bgra8, 65536, 16384), uint64_t{1} << 32);
}

}  // namespace
}  // namespace tavren::media
