/*
 * Checks the synthetic audio parts, which stand in for a real codec: a sawtooth computed from the
 * frame's time, a packet that carries that time and a checksum, and a decoder that verifies
 * packets instead of producing sound. Expected values are worked out in the tests from the formula
 * and byte layout, so a change to either shows up here.
 */
#include "media/audio/synthetic_audio.hpp"

#include <gtest/gtest.h>

#include "media/audio/synthetic_audio_codec.hpp"

namespace tavren::media {
namespace {

TEST(SyntheticAudioTest, FrameIsTheSawtoothOnBothChannels) {
  const auto frame = SyntheticAudioSource().frame(5);
  ASSERT_EQ(frame.samples.size(), 1920U);
  EXPECT_EQ(frame.pts_ms, 5U);
  EXPECT_EQ(frame.sample_rate, 48000U);
  EXPECT_EQ(frame.channels, 2);
  EXPECT_EQ(frame.samples[0], 5 * 7 - 2048);
  EXPECT_EQ(frame.samples[1], 5 * 7 - 2048);
  // Index 2 * 600 is the left sample at position 600: 605 * 7 = 4235, which leaves 139 and gives
  // -1909.
  EXPECT_EQ(frame.samples[2 * 600], (605 * 7) % 4096 - 2048);
  // (s + j) x 7 wraps in signed 32-bit arithmetic and keeps the dividend's sign.
  const auto wrapped = synthetic_audio_frame(0x40000001ULL);
  EXPECT_LT(static_cast<int32_t>(0x40000001U * 7U), 0);
  EXPECT_EQ(wrapped.samples[0], static_cast<int32_t>(0x40000001U * 7U) % 4096 - 2048);
  // The product wraps to -1073741817, whose remainder is -4089, so the sample is -6137. A
  // remainder that was never negative would keep samples at -2048 or above.
  EXPECT_LT(wrapped.samples[0], -2048);
}

TEST(SyntheticAudioTest, PacketSizeFollowsTheBitrate) {
  struct Case {
    uint32_t kbps_or_bits;
    bool via_set_bitrate;
    size_t size;
  };
  // The constructor takes bits per second, set_bitrate kilobits. A packet holds 20 ms: 128000 / 8
  // / 50 = 320 bytes. 4000 would give 10, but the time and checksum already take 12, the smallest
  // size. A rate of 0 kbit counts as 1.
  const Case cases[] = {{128000, false, 320}, {4000, false, 12}, {5200, false, 13},
                        {0, true, 12},        {32, true, 80},    {1, true, 12}};
  for (const auto& c : cases) {
    SyntheticAudioEncoder encoder(c.via_set_bitrate ? 128000 : c.kbps_or_bits);
    if (c.via_set_bitrate) encoder.set_bitrate(c.kbps_or_bits);
    const auto packet = encoder.encode(synthetic_audio_frame(3));
    EXPECT_EQ(packet.data.size(), c.size) << c.kbps_or_bits;
    EXPECT_EQ(packet.seq, 0U);
    EXPECT_EQ(packet.pts_ms, 3U);
    EXPECT_EQ(packet.codec, protocol::AudioCodec::Opus);
  }
  SyntheticAudioEncoder zero;
  zero.set_bitrate(0);
  EXPECT_EQ(zero.bits_per_second(), 1000U);
}

TEST(SyntheticAudioTest, PacketLayoutAndFiller) {
  const auto frame = synthetic_audio_frame(0x0102030405060708ULL);
  const uint32_t checksum = synthetic_audio_checksum(frame);
  // 8000 bits per second gives 20 bytes: eight of time and four of checksum, both high byte first,
  // then eight of filler that repeat the checksum's lowest byte.
  const auto data = synthetic_audio_payload(frame, 8000);
  ASSERT_EQ(data.size(), 20U);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 8),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(data[8], checksum >> 24U);
  EXPECT_EQ(data[11], checksum & 0xFFU);
  for (size_t i = 12; i < data.size(); ++i)
    EXPECT_EQ(data[i], checksum & 0xFFU);
}

TEST(SyntheticAudioTest, ChecksumIsFnv1aOverTimeAndSamples) {
  // Worked by hand: pts 0 then one sample 0x0201 little-endian.
  const PcmFrame frame{{0x0201}, 0, 48000, 1};
  uint32_t hash = 2166136261U;
  // Eight zero bytes for the time, then the sample's low and high byte. Zero bytes still count, as
  // each one multiplies the hash. Sample rate and channels are not hashed.
  for (const uint8_t b : {0, 0, 0, 0, 0, 0, 0, 0, 1, 2}) {
    hash ^= b;
    hash *= 16777619U;
  }
  EXPECT_EQ(synthetic_audio_checksum(frame), hash);
}

TEST(SyntheticAudioTest, VerifyingDecoderAcceptsOnlyMatchingPackets) {
  SyntheticAudioEncoder encoder;
  SyntheticVerifyingDecoder decoder;
  auto packet = encoder.encode(synthetic_audio_frame(77));
  // Rate and channels lie outside the checksum, so changing them does not spoil the packet, and
  // the decoded frame repeats them.
  packet.sample_rate = 44100;
  packet.channels = 1;
  const auto decoded = decoder.decode(packet);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->samples.empty());
  EXPECT_EQ(decoded->pts_ms, 77U);
  EXPECT_EQ(decoded->sample_rate, 44100U);
  EXPECT_EQ(decoded->channels, 1);

  auto damaged = packet;
  damaged.data[7] ^= 1;  // names frame 76 with frame 77's checksum
  EXPECT_FALSE(decoder.decode(damaged).has_value());
  damaged = packet;
  // One byte short of the 12 that hold the time and checksum.
  damaged.data.resize(11);
  EXPECT_FALSE(decoder.decode(damaged).has_value());
  // Even an intact following packet gives no frame for a gap.
  EXPECT_FALSE(decoder.conceal(std::span<const uint8_t>(packet.data), 48000, 2).has_value());
}

}  // namespace
}  // namespace tavren::media
