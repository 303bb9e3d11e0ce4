/*
 * Runs a PlaybackController and a PlaybackCallback over one shared state on the test's own thread,
 * so each interleaving of arriving frames and device buffers is exact. Frames go in through the
 * controller, which cuts, trims, steers the ratio and notices gaps; fill takes them out and counts
 * the silence the controller later judges. Time moves only when a test advances the clock, so
 * stalls and the ten-second report need no waiting. Tests call make first, then read the shared
 * cells, the controller's counters and the captured log lines.
 */
#include "client/audio/playback_controller.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "client/audio/playback_callback.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

using std::chrono::milliseconds;

// The session side against a device driven by hand: each step is one 20 ms frame of 48 kHz
// stereo in, then one device buffer of the same length out.
class PlaybackControllerTest : public ::testing::Test {
 protected:
  void make(PlaybackRateSettings settings = {}) {
    shared_ = std::make_shared<PlaybackShared>(volume_, settings.pinned_ratio.value_or(1.0F));
    callback_ = std::make_unique<PlaybackCallback>(shared_, 2);
    controller_ = std::make_unique<PlaybackController>(shared_, 48000, 2, settings, clock_);
  }

  // 1920 samples are 960 stereo frames, 20 ms at 48 kHz. They are 100 and not 0, so that played
  // sound can be told from silence.
  static media::PcmFrame frame(size_t samples = 1920) {
    return {std::vector<int16_t>(samples, 100), 0, 48000, 2};
  }
  void queue(const media::PcmFrame& f = frame()) { controller_->queue_audio_frame(f); }
  std::vector<float> fill(size_t values = 1920) {
    std::vector<float> out(values);
    fill_audio_buffer(*callback_, out);
    return out;
  }
  // The frame goes in before the device asks, so a steady run swings between 5760 samples queued
  // and 3840 and never starves.
  void step() {
    clock_.advance(milliseconds(20));
    queue();
    fill();
  }
  // Frames straight into the queue, as if they had been there all along.
  void deepen(size_t samples) {
    std::lock_guard guard(shared_->lock);
    shared_->queue.append(std::vector<int16_t>(samples, 100));
  }
  size_t queued() {
    std::lock_guard guard(shared_->lock);
    return shared_->queue.size();
  }
  // One window of 50 steps; the device reports `underruns` silent frames in its middle.
  void window(uint64_t underruns = 0) {
    for (uint32_t i = 0; i < kFramesPerWindow; ++i) {
      // Added half way, the count falls well inside the window and not on its edge.
      if (i == kFramesPerWindow / 2) shared_->starved_frames += underruns;
      step();
    }
  }

  platform::ManualClock clock_;
  VolumeCell volume_ = new_volume_cell();
  std::shared_ptr<PlaybackShared> shared_;
  std::unique_ptr<PlaybackCallback> callback_;
  std::unique_ptr<PlaybackController> controller_;
  log::Capture capture_;
};

TEST_F(PlaybackControllerTest, SoundStartsOnceThreeFramesAreQueued) {
  make();
  step();
  step();
  EXPECT_EQ(queued(), 3840U);
  queue();
  EXPECT_NE(fill()[0], 0.0F);
  // The device already plays, but the controller sees the end of start-up only when the next frame
  // is queued.
  EXPECT_TRUE(controller_->starting_up());
  queue();
  EXPECT_FALSE(controller_->starting_up());
  EXPECT_EQ(shared_->starved_frames.load(), 0U);
}

TEST_F(PlaybackControllerTest, FramesArrivingAtOnceAtTheStartAreCutToTheTarget) {
  make();
  for (int i = 0; i < 5; ++i)
    queue();
  // The device takes nothing here, so all five frames fall in start-up: 9600 samples come in and
  // 3840 are cut.
  EXPECT_EQ(queued(), 5760U);
  EXPECT_EQ(controller_->trimmed_samples(), 0U) << "the start-up cut is not a trim";
  EXPECT_EQ(controller_->startup_cut_samples(), 2U * 1920) << "but it is counted apart";
}

TEST_F(PlaybackControllerTest, ABacklogOverThreeTargetsIsCutToTheTarget) {
  struct Case {
    size_t before;  // queued before the frame
    size_t after;
    uint64_t trimmed;
  };
  const Case cases[] = {
      {47000, 5760, 42240},             // capped at 48000 first (not a trim), then cut
      {17280 - 1920 + 1, 5761, 11520},  // 3 x target + 1: cut to whole frames
      {17280 - 1920, 17280, 0},         // exactly 3 x target stays
  };
  for (const auto& c : cases) {
    make({true, 1.0002F});
    // Four steps end the start-up: the third lets the device play and the fourth frame shows it to
    // the controller. Before that, the excess would go as a start-up cut and not as a trim.
    for (int i = 0; i < 4; ++i)
      step();
    {
      std::lock_guard guard(shared_->lock);
      // Emptied so that the depth is exactly the case's own: 15361 + 1920 = 17281 is one over the
      // limit, and the 11521 above the target round down to 11520.
      shared_->queue.drop_front(shared_->queue.size());
    }
    deepen(c.before);
    queue();
    EXPECT_EQ(queued(), c.after) << c.before;
    EXPECT_EQ(controller_->trimmed_samples(), c.trimmed) << c.before;
    EXPECT_FLOAT_EQ(shared_->ratio(), 1.0002F) << "a pinned ratio survives the cut";
  }
}

TEST_F(PlaybackControllerTest, TheTargetFollowsUnderrunsAndCalm) {
  make({false, std::nullopt});
  struct Phase {
    int windows;
    uint64_t underruns;
    uint64_t target;
  };
  // A window with underruns raises the target by 1920, be it 1 silent frame or 5; thirty calm
  // windows lower it by 960. So 5760 goes to 7680, stays there for 29 windows, drops to 6720 on
  // the next, and stops at 5760. On the way up, 13440 + 1920 would be 15360 and is held to 14400.
  const Phase phases[] = {
      {1, 3, 7680}, {29, 0, 7680}, {1, 0, 6720},  {30, 0, 5760}, {30, 0, 5760},
      {1, 1, 7680}, {3, 2, 13440}, {1, 5, 14400}, {1, 5, 14400},
  };
  for (const auto& phase : phases) {
    for (int i = 0; i < phase.windows; ++i)
      window(phase.underruns);
    EXPECT_EQ(controller_->target_samples(), phase.target)
        << phase.windows << " windows with " << phase.underruns;
  }
}

TEST_F(PlaybackControllerTest, WithoutResamplingADeepQueueIsTrimmedAndTheRatioStays) {
  make({false, std::nullopt});
  window();  // holds the start, whose depths were below the target
  EXPECT_EQ(controller_->trimmed_samples(), 0U);
  // Each step puts in as much as it takes out, so these samples stay until trimmed: 96 in each of
  // the next two windows, 1 ms of stereo.
  deepen(4000);
  window();
  EXPECT_EQ(controller_->trimmed_samples(), 96U);
  window();
  EXPECT_EQ(controller_->trimmed_samples(), 192U);
  EXPECT_EQ(shared_->ratio(), 1.0F);
  EXPECT_GT(controller_->last_mean(), 7000U);
}

TEST_F(PlaybackControllerTest, TheRatioSteersTowardsTheTargetInSmallSteps) {
  make();
  window();  // shallow: plays slower
  EXPECT_FLOAT_EQ(shared_->ratio(), 0.9998F);
  deepen(4000);
  float previous = shared_->ratio();
  // Sixty steps of 0.0002 could add up to 0.012, so the check against 1.005 after the loop bounds
  // the total, which the check on each step does not.
  for (int i = 0; i < 60; ++i) {
    window();
    EXPECT_LE(std::fabs(shared_->ratio() - previous), 0.00020001F) << i;
    previous = shared_->ratio();
  }
  EXPECT_GT(shared_->ratio(), 1.0F) << "a queue deeper than the target plays faster";
  EXPECT_LE(shared_->ratio(), 1.005F);
}

TEST_F(PlaybackControllerTest, AStallRefillsToTheTargetBeforePlayingAgain) {
  make();
  for (int i = 0; i < 10; ++i)
    step();
  // 400 ms without a frame while the device keeps asking.
  for (int i = 0; i < 40; ++i) {
    // Clock and device move together: 960 values are 10 ms. The 3840 samples still queued last
    // about four passes, and the device starves for the rest.
    clock_.advance(milliseconds(10));
    fill(960);
  }
  const uint64_t silent = shared_->starved_frames.load();
  EXPECT_GT(silent, 0U);
  queue();
  const auto lines = capture_.with_message(
      "audio: stream resumed after a gap; refilling to target before playing");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].level, log::Level::Debug);
  EXPECT_EQ(lines[0].field("idle_frames"), std::to_string(silent));
  EXPECT_EQ(lines[0].field("target_samples"), "5760");
  EXPECT_EQ(controller_->resumes(), 1U);
  EXPECT_EQ(shared_->refill_to.load(), 5760U);
  EXPECT_EQ(fill(4), std::vector<float>(4, 0.0F));
  // With the frame that ended the gap, these make 3 x 1920 = 5760 samples, the refill target.
  queue();
  queue();
  EXPECT_NE(fill(4)[0], 0.0F);
  // The silence of the gap is idle, not underruns: the target stays.
  window();
  window();
  EXPECT_EQ(controller_->target_samples(), 5760U);
}

TEST_F(PlaybackControllerTest, AShortStallIsAnUnderrunNotAGap) {
  make();
  for (int i = 0; i < 10; ++i)
    step();
  for (int i = 0; i < 20; ++i) {
    clock_.advance(milliseconds(10));
    fill(960);
  }
  EXPECT_GT(shared_->starved_frames.load(), 0U);
  // The first of these frames comes 220 ms after the last one before the stall, too soon for a
  // gap. Ten steps before and forty after fill one window of 50, whose underruns raise the target
  // from 5760 by 1920.
  for (int i = 0; i < 40; ++i)
    step();
  EXPECT_EQ(controller_->resumes(), 0U);
  EXPECT_EQ(controller_->target_samples(), 7680U);
}

TEST_F(PlaybackControllerTest, AFrameOfAnotherFormatIsDroppedWithALineEachTime) {
  make();
  step();
  const media::PcmFrame other{std::vector<int16_t>(882, 1), 0, 44100, 1};
  queue(other);
  queue(other);
  const auto lines =
      capture_.with_message("audio: frame format doesn't match the open output stream, dropping");
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_EQ(lines[0].target, "vesk_client::audio_out");
  EXPECT_EQ(lines[0].field("got_rate"), "44100");
  EXPECT_EQ(lines[0].field("got_channels"), "1");
  EXPECT_EQ(lines[0].field("stream_rate"), "48000");
  EXPECT_EQ(lines[0].field("stream_channels"), "2");
  // Just the frame from the step: the device is still refilling and has taken nothing.
  EXPECT_EQ(queued(), 1920U);
}

TEST_F(PlaybackControllerTest, ReportsTheQueueEveryTenSeconds) {
  make({true, 1.0002F});
  for (int i = 0; i < 4; ++i)
    step();
  const char* message =
      "audio: playback queue depth -- this is how far behind the video the sound is";
  EXPECT_TRUE(capture_.with_message(message).empty());
  // The device asks for nothing during this jump, so no frame starves and the ten seconds do not
  // count as a gap: resumes stays 0.
  clock_.advance(std::chrono::seconds(10));
  queue();
  const auto lines = capture_.with_message(message);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].level, log::Level::Info);
  EXPECT_EQ(lines[0].field("queued_ms"), "60");  // 5760 samples of 48 kHz stereo
  EXPECT_EQ(lines[0].field("target_ms"), "60");
  // Five frames have come, and the mean is taken over a window of 50.
  EXPECT_EQ(lines[0].field("mean_ms"), "0");
  EXPECT_EQ(lines[0].field("trimmed_samples"), "0");
  EXPECT_EQ(lines[0].field("underruns"), "0");
  EXPECT_EQ(lines[0].field("idle_frames"), "0");
  EXPECT_EQ(lines[0].field("resumes"), "0");
  EXPECT_EQ(lines[0].field("rate_ppm"), "200");  // 1.0002 in float is 200.03 ppm
  queue();
  EXPECT_EQ(capture_.with_message(message).size(), 1U);
}

}  // namespace
}  // namespace tavren::client
