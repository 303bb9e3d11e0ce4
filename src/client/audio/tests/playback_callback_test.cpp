/*
 * Puts samples straight into the queue a PlaybackCallback reads, asks it for one buffer at a time
 * and checks the floats it wrote, with no sound device and no second thread. Each test calls make
 * first, since the shared state and the callback do not exist before it. A new state waits for its
 * refill target, so the tests of other rules set refill_to to 0 before they fill.
 */
#include "client/audio/playback_callback.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tavren::client {
namespace {

class PlaybackCallbackTest : public ::testing::Test {
 protected:
  void make(uint16_t channels, float ratio = 1.0F) {
    shared_ = std::make_shared<PlaybackShared>(volume_, ratio);
    callback_ = std::make_unique<PlaybackCallback>(shared_, channels);
  }
  void queue(const std::vector<int16_t>& samples) {
    std::lock_guard guard(shared_->lock);
    shared_->queue.append(samples);
  }
  std::vector<float> fill(size_t values) {
    // 9.0 is no sample the tests expect, so a value left unwritten cannot pass for silence.
    std::vector<float> out(values, 9.0F);
    fill_audio_buffer(*callback_, out);
    return out;
  }

  VolumeCell volume_ = new_volume_cell();
  std::shared_ptr<PlaybackShared> shared_;
  std::unique_ptr<PlaybackCallback> callback_;
};

TEST_F(PlaybackCallbackTest, SilentUntilTheRefillTargetIsQueued) {
  make(2);
  queue(std::vector<int16_t>(5758, 1000));
  EXPECT_EQ(fill(8), std::vector<float>(8, 0.0F));
  EXPECT_EQ(shared_->refill_to.load(), 5760U);
  EXPECT_EQ(shared_->starved_frames.load(), 0U) << "refill silence is not an underrun";
  queue({1000, 1000});
  const auto out = fill(4);
  EXPECT_FLOAT_EQ(out[0], 1000.0F / 32768.0F);
  EXPECT_EQ(shared_->refill_to.load(), 0U);
  // The silent fill took nothing: 5758 + 2 queued, less the 4 just played.
  EXPECT_EQ(shared_->queue.size(), 5756U);
}

TEST_F(PlaybackCallbackTest, AtRatioOneTheQueueIsPlayedAsIsScaledByTheVolume) {
  struct Case {
    uint32_t volume;
    int16_t sample;
    float expected;
  };
  // Expected is sample / 32768 x volume / 100, held to -1 to 1: 30000 at 150 percent would be 1.37
  // and gives 1.0.
  const Case cases[] = {{100, 16384, 0.5F},  {100, -32768, -1.0F}, {0, 32767, 0.0F},
                        {150, 16384, 0.75F}, {150, 30000, 1.0F},   {150, -30000, -1.0F},
                        {50, -16384, -0.25F}};
  for (const auto& c : cases) {
    make(1);
    shared_->refill_to = 0;
    volume_->store(c.volume);
    queue({c.sample, 0, 0, 0});
    EXPECT_FLOAT_EQ(fill(1)[0], c.expected) << c.volume << " " << c.sample;
  }
}

TEST_F(PlaybackCallbackTest, ShortOfThreeFramesEachOutputFrameIsSilentAndCounted) {
  make(2);
  shared_->refill_to = 0;
  queue({100, 200, 300, 400, 500, 600, 700, 800});  // four frames
  // Frame 1 and 2 play; then two frames are left, and the rest starve: three whole frames
  // and a partial one.
  const auto out = fill(11);
  EXPECT_FLOAT_EQ(out[0] * 32768.0F, 100.0F);
  EXPECT_FLOAT_EQ(out[3] * 32768.0F, 400.0F);
  for (size_t i = 4; i < out.size(); ++i)
    EXPECT_EQ(out[i], 0.0F) << i;
  EXPECT_EQ(shared_->starved_frames.load(), 4U);
  EXPECT_EQ(shared_->queue.size(), 4U);
}

TEST_F(PlaybackCallbackTest, AnotherRatioInterpolatesBetweenQueuedFrames) {
  make(1, 0.5F);
  shared_->refill_to = 0;
  queue({0, 1000, 2000, 3000, 4000, 5000, 6000});
  const auto out = fill(4);
  // Half way from 0 to 1000 with a history of 0 (not yet on the line) bends below 500;
  // once the history is on the line, Catmull-Rom keeps it straight.
  EXPECT_FLOAT_EQ(out[0] * 32768.0F, 0.0F);
  // The two middle samples weigh 9/16, the outer two -1/16: (9 x 1000 - 2000) / 16 = 437.5.
  EXPECT_FLOAT_EQ(out[1] * 32768.0F, 437.5F);
  EXPECT_FLOAT_EQ(out[2] * 32768.0F, 1000.0F);
  EXPECT_FLOAT_EQ(out[3] * 32768.0F, 1500.0F);
  // Four outputs half a frame apart use up two of the seven.
  EXPECT_EQ(shared_->queue.size(), 5U);
}

}  // namespace
}  // namespace tavren::client
