/*
 * Runs the reception path end to end, from packets through the jitter buffer and a decoder to a
 * sink that records frames. Two tests use real Opus tones, with lost and reordered datagrams or
 * one long hole, and judge the result by timestamps, tones and counters. The third uses the
 * synthetic codec, where a cut payload gives a certain decode failure.
 */
#include "media/audio/audio_reception.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "env/log.hpp"
#include "media/audio/opus_audio_decoder.hpp"
#include "media/audio/synthetic_audio.hpp"
#include "media/audio/synthetic_audio_codec.hpp"
#include "media/audio/tests/opus_tone_stream.hpp"

namespace tavren::media {
namespace {

class RecordingSink final : public AudioSink {
 public:
  Status play(const PcmFrame& frame) override {
    // Recorded before the refusal, so tests can also inspect frames that the sink turned down.
    frames.push_back(frame);
    if (refuse) return Error("the device went away");
    return {};
  }
  std::vector<PcmFrame> frames;
  bool refuse = false;
};

TEST(AudioReceptionTest, DatagramAudioWithLossAndReorderingPlaysEveryFrameInOrder) {
  const auto stream = testing::encode_tone_stream(120);
  // The fixed seed gives the same losses and arrival order on each run.
  std::mt19937 random(20);
  // Datagrams 20 and 21 lost: packet 20 is gone, 21 comes again with datagram 22.
  // 32, 33 and 34 lost: 32 and 33 are gone, 34 comes with 35 (it is the following packet).
  std::set<size_t> lost = {20, 21, 32, 33, 34};
  for (size_t k = 80; k < 118; ++k) {
    // Skipping a datagram whose predecessor is lost keeps random losses apart, so the next
    // datagram can still bring the missing packet. The loop ends at 117, which leaves the last two
    // datagrams to arrive.
    if (random() % 10 == 0 && !lost.contains(k - 1)) lost.insert(k);
  }
  OpusAudioDecoder decoder;
  RecordingSink sink;
  // Depth 3 holds two packets back, which gives a repeated packet time to arrive before its turn.
  AudioReception reception(3, decoder, sink);
  for (auto& datagram : testing::datagram_arrivals(stream.packets, lost, random)) {
    for (auto& packet : datagram)
      reception.receive(std::move(packet));
  }
  reception.flush();

  // A frame for every packet; the flush plays the last two.
  ASSERT_EQ(sink.frames.size(), stream.packets.size());
  for (size_t k = 0; k < sink.frames.size(); ++k) {
    EXPECT_EQ(sink.frames[k].pts_ms, k * 20) << k;
    // 20 ms at 48000 Hz is 960 samples for each of 2 channels.
    EXPECT_EQ(sink.frames[k].samples.size(), 1920U) << k;
  }
  // Packet 20 was recovered from 21's redundancy, 32 was concealed, 33 recovered from 34.
  EXPECT_TRUE(testing::carries_own_tone(sink.frames[20], 20, stream.lookahead));
  EXPECT_FALSE(testing::carries_own_tone(sink.frames[32], 32, stream.lookahead));
  EXPECT_TRUE(testing::carries_own_tone(sink.frames[33], 33, stream.lookahead));
  const auto& counters = reception.jitter().counters();
  // Packets 20, 32 and 33. The buffer counts a gap before the decoder tries to recover it, so
  // recovered ones are included.
  EXPECT_EQ(counters.concealed, 3U);
  EXPECT_EQ(counters.resyncs, 0U);
  // Packets repeated in a later datagram are dropped here when the first copy is still buffered.
  EXPECT_GT(counters.duplicates, 50U);
  EXPECT_EQ(reception.counters().decode_failures, 0U);
  // 120 packets less the 3 gaps, which go through `conceal` and are not counted as decoded.
  EXPECT_EQ(reception.counters().decoded, stream.packets.size() - 3);
}

TEST(AudioReceptionTest, ALongHoleResyncsAfterThreeConcealedFrames) {
  const auto stream = testing::encode_tone_stream(20);
  OpusAudioDecoder decoder;
  RecordingSink sink;
  AudioReception reception(1, decoder, sink);
  for (size_t k = 0; k < stream.packets.size(); ++k) {
    // Packets 5 to 10 are missing. When 11 arrives, 5, 6 and 7 are covered one by one, and then
    // the buffer jumps to 11 and skips 8, 9 and 10.
    if (k < 5 || k > 10) reception.receive(stream.packets[k]);
  }
  EXPECT_EQ(reception.jitter().counters().concealed, 3U);
  EXPECT_EQ(reception.jitter().counters().resyncs, 1U);
  // Packets 0 to 4, three covered gaps, then packets 11 to 19.
  ASSERT_EQ(sink.frames.size(), 5U + 3U + 9U);
  // The third covered gap: 80 ms from packet 4 plus three steps of 20 ms, so 140.
  EXPECT_EQ(sink.frames[7].pts_ms, 4 * 20 + 3 * 20U);
  EXPECT_EQ(sink.frames[8].pts_ms, 11 * 20U);
}

TEST(AudioReceptionTest, FailuresAreCountedAndRefusalsLogged) {
  SyntheticVerifyingDecoder decoder;
  RecordingSink sink;
  sink.refuse = true;
  log::Capture capture;
  AudioReception reception(1, decoder, sink);
  SyntheticAudioEncoder encoder;
  auto good = encoder.encode(synthetic_audio_frame(1));
  good.seq = 1;
  auto bad = good;
  bad.seq = 2;
  // Four bytes are less than the 12-byte header, so verification fails whatever they contain.
  bad.data.resize(4);
  reception.receive(good);
  reception.receive(bad);
  // A frame counts as decoded even though the sink refused it.
  EXPECT_EQ(reception.counters().decoded, 1U);
  EXPECT_EQ(reception.counters().decode_failures, 1U);
  const auto lines = capture.with_message("audio playback: the device went away");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].level, log::Level::Debug);

  // The flush plays what is buffered without a word on refusal, skips what fails quietly
  // and conceals nothing.
  AudioReception held(3, decoder, sink);
  auto third = encoder.encode(synthetic_audio_frame(3));
  // Differs from the 3 inside the payload, so the last check can tell which number the frame
  // carries. It also leaves a hole between 2 and 6.
  third.seq = 6;
  // Two packets stay below depth 3, so nothing is decoded until the flush.
  held.receive(bad);
  held.receive(third);
  held.flush();
  EXPECT_EQ(held.counters().decoded, 1U);
  EXPECT_EQ(held.counters().decode_failures, 0U);
  // Still the one line from the first reception, as the capture spans both.
  EXPECT_EQ(capture.with_message("audio playback: the device went away").size(), 1U);
  EXPECT_EQ(sink.frames.back().pts_ms, 3U);
}

}  // namespace
}  // namespace tavren::media
