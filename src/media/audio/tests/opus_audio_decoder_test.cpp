/*
 * Runs real Opus packets through the decoder and checks frame sizes, times, tones and log lines.
 * One stream of 40 frames is encoded for the whole suite and only read by the tests, which copy a
 * packet before changing it. Since neighbouring frames hold different tones, the sound itself
 * shows whether a lost frame was recovered or only concealed. Decoders keep state between calls,
 * so each test makes its own and feeds it frames in order.
 */
#include "media/audio/opus_audio_decoder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <span>

#include "env/log.hpp"
#include "media/audio/tests/opus_tone_stream.hpp"

namespace tavren::media {
namespace {

using testing::carries_own_tone;
using testing::encode_tone_stream;
using testing::ToneStream;

class OpusAudioDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { stream_ = new ToneStream(encode_tone_stream(40)); }
  static void TearDownTestSuite() { delete stream_; }

  const std::vector<protocol::AudioPacket>& packets() const { return stream_->packets; }
  int lookahead() const { return stream_->lookahead; }

  // Decodes frames [0, k) so the decoder is warm.
  void decode_up_to(OpusAudioDecoder& decoder, uint64_t k) {
    // The ASSERT_ macros need a function that returns void, and a failure leaves this helper, not
    // the test that called it.
    for (uint64_t i = 0; i < k; ++i)
      ASSERT_TRUE(decoder.decode(packets()[i]).has_value());
  }

  // Shared by all tests of the suite: made once before the first and deleted after the last.
  static ToneStream* stream_;
  log::Capture capture_;
};
ToneStream* OpusAudioDecoderTest::stream_ = nullptr;

TEST_F(OpusAudioDecoderTest, DecodesEachFrameToItsTone) {
  OpusAudioDecoder decoder;
  for (const auto& packet : packets()) {
    const auto frame = decoder.decode(packet);
    ASSERT_TRUE(frame.has_value());
    // 20 ms at 48 kHz is 960 samples per channel, times two channels.
    EXPECT_EQ(frame->samples.size(), 1920U);
    EXPECT_EQ(frame->pts_ms, packet.pts_ms);
    EXPECT_EQ(frame->sample_rate, 48000U);
    EXPECT_EQ(frame->channels, 2);
    // The first two frames are checked for size, time and format only, not for their tone.
    if (packet.seq >= 2) {
      EXPECT_TRUE(carries_own_tone(*frame, packet.seq, lookahead())) << packet.seq;
    }
  }
}

TEST_F(OpusAudioDecoderTest, AGapIsRecoveredFromTheFollowingPacketOrConcealed) {
  // Each of these frames has another tone than the one before it: frame 10 is at 400 Hz after 1400
  // Hz, and frame 17 at 1800 Hz after 1000 Hz.
  for (const uint64_t lost : {10, 17, 23, 31}) {
    OpusAudioDecoder recovering;
    decode_up_to(recovering, lost);
    // With in-band FEC a packet can also hold a coarser copy of the frame before it, so the packet
    // after the lost one is what recovery needs.
    const auto& following = packets()[lost + 1].data;
    const auto recovered = recovering.conceal(std::span<const uint8_t>(following), 48000, 2);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->samples.size(), 1920U);
    // conceal is given no time, so it counts on from the last decoded frame: for lost frame 10,
    // 180 + 20 = 200.
    EXPECT_EQ(recovered->pts_ms, packets()[lost - 1].pts_ms + 20);
    EXPECT_TRUE(carries_own_tone(*recovered, lost, lookahead())) << "FEC for frame " << lost;

    // A second decoder, warmed up the same way, because the first has already moved past the lost
    // frame.
    OpusAudioDecoder concealing;
    decode_up_to(concealing, lost);
    const auto concealed = concealing.conceal(std::nullopt, 48000, 2);
    ASSERT_TRUE(concealed.has_value());
    EXPECT_EQ(concealed->samples.size(), 1920U);
    // Without FEC data the decoder can only carry on from what it has heard, so the lost frame's
    // own tone must be absent.
    EXPECT_FALSE(carries_own_tone(*concealed, lost, lookahead())) << "PLC for frame " << lost;
  }
}

TEST_F(OpusAudioDecoderTest, ConcealedTimesFollowTheLastFrame) {
  OpusAudioDecoder decoder;
  EXPECT_FALSE(decoder.conceal(std::nullopt, 48000, 2).has_value()) << "no decoder yet";
  auto packet = packets()[0];
  packet.pts_ms = 1000;
  ASSERT_TRUE(decoder.decode(packet).has_value());
  EXPECT_EQ(decoder.conceal(std::nullopt, 48000, 2)->pts_ms, 1020U);
  // A concealed frame moves the time on as well, so the next one adds 20 to 1020 and not to 1000.
  EXPECT_EQ(decoder.conceal(std::nullopt, 48000, 2)->pts_ms, 1040U);
  packet.pts_ms = std::numeric_limits<uint64_t>::max() - 5;
  ASSERT_TRUE(decoder.decode(packet).has_value());
  // Adding 20 would wrap round to 14; the time stops at the largest value instead.
  EXPECT_EQ(decoder.conceal(std::nullopt, 48000, 2)->pts_ms, std::numeric_limits<uint64_t>::max());
}

TEST_F(OpusAudioDecoderTest, AnotherFormatMakesANewDecoder) {
  OpusAudioDecoder decoder;
  decode_up_to(decoder, 3);
  auto mono = packets()[3];
  // An Opus stream can be decoded at another supported rate and channel count than it was encoded
  // with, so relabelling a packet is enough to change the format. At 24 kHz mono, 20 ms is 480
  // samples.
  mono.sample_rate = 24000;
  mono.channels = 1;
  const auto frame = decoder.decode(mono);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->samples.size(), 480U);
  EXPECT_EQ(frame->channels, 1);
  auto no_channels = packets()[4];
  no_channels.channels = 0;  // decoded as one channel
  EXPECT_EQ(decoder.decode(no_channels)->samples.size(), 960U);
}

TEST_F(OpusAudioDecoderTest, FailuresGiveNoFrameAndTheirLines) {
  OpusAudioDecoder decoder;
  auto empty = packets()[0];
  empty.data.clear();
  EXPECT_FALSE(decoder.decode(empty).has_value());

  auto odd_rate = packets()[0];
  // Opus decodes only at 8, 12, 16, 24 or 48 kHz, so making the decoder fails, and the log line
  // names the rate and channel count.
  odd_rate.sample_rate = 12345;
  EXPECT_FALSE(decoder.decode(odd_rate).has_value());
  const auto init =
      capture_.with_message("opus decoder init failed ((12345, 2)): invalid argument");
  ASSERT_EQ(init.size(), 1U);
  EXPECT_EQ(init[0].level, log::Level::Error);
  EXPECT_EQ(init[0].target, "vesk_media::audio");

  // Two 20 ms frames in one packet do not fit the 20 ms buffer.
  OpusRepacketizer* joiner = opus_repacketizer_create();
  // The repacketizer keeps pointers to the packet data instead of copying it, so that data must
  // stay alive until the joined packet is written out.
  opus_repacketizer_cat(joiner, packets()[5].data.data(),
                        static_cast<opus_int32>(packets()[5].data.size()));
  opus_repacketizer_cat(joiner, packets()[6].data.data(),
                        static_cast<opus_int32>(packets()[6].data.size()));
  std::vector<uint8_t> joined(4000);
  joined.resize(static_cast<size_t>(opus_repacketizer_out(joiner, joined.data(), 4000)));
  opus_repacketizer_destroy(joiner);
  auto long_packet = packets()[5];
  long_packet.data = joined;
  // The joined packet holds 40 ms, or 1920 samples per channel, where the buffer has room for 960.
  EXPECT_FALSE(decoder.decode(long_packet).has_value());
  const auto decode = capture_.with_message("opus decode failed: buffer too small");
  ASSERT_EQ(decode.size(), 1U);
  EXPECT_EQ(decode[0].level, log::Level::Warn);
  // The next packet decodes normally.
  EXPECT_TRUE(decoder.decode(packets()[7]).has_value());
}

}  // namespace
}  // namespace tavren::media
