#include "client/audio/playback_sink.hpp"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/audio/tests/device_output.hpp"
#include "env/log.hpp"
#include "media/audio/audio_reception.hpp"
#include "media/audio/opus_audio_decoder.hpp"
#include "media/audio/tests/opus_tone_stream.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client {
namespace {

using tavren::testing::IsOk;

constexpr const char* kUnavailable = "audio: playback unavailable, running video-only: ";

media::PcmFrame silence(uint32_t rate, uint8_t channels) {
  return {std::vector<int16_t>(rate / 50 * channels), 0, rate, channels};
}

class PlaybackSinkTest : public ::testing::Test {
 protected:
  std::vector<log::Event> lines_starting(const std::string& prefix) const {
    std::vector<log::Event> out;
    for (auto& event : capture_.events()) {
      if (event.message.rfind(prefix, 0) == 0) out.push_back(event);
    }
    return out;
  }

  // Three frames into a sink that finds no output: each is taken, the sink gives up and says
  // so once, as a warning. The line it said, or nothing where it broke that.
  std::optional<log::Event> plays_video_only() {
    PlaybackSink sink(new_volume_cell());
    for (int i = 0; i < 3; ++i)
      EXPECT_THAT(sink.play(silence(48000, 2)), IsOk());
    EXPECT_TRUE(sink.gave_up());
    EXPECT_EQ(sink.output(), nullptr);
    const auto lines = lines_starting(kUnavailable);
    EXPECT_EQ(lines.size(), 1U) << "said once, then frames are dropped without a word";
    if (lines.size() != 1) return std::nullopt;
    EXPECT_EQ(lines[0].level, log::Level::Warn);
    return lines[0];
  }

  tavren::testing::ScopedEnv env_;
  log::Capture capture_;
};

TEST_F(PlaybackSinkTest, WithoutAnOutputDeviceTheSessionRunsVideoOnly) {
  env_.set("SDL_AUDIODRIVER", "no-such-driver");
  const auto line = plays_video_only();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->target, "vesk_client::audio_out");
  EXPECT_EQ(line->message.rfind(std::string(kUnavailable) + "no default audio output device: ", 0),
            0U)
      << line->message;
}

// The system's own drivers, as SDL picks among them when nothing names one: where there is no
// output device at all (a headless machine, Wine without a sound server), the session goes on
// without sound. Windows has WASAPI, and DirectSound behind it.
TEST_F(PlaybackSinkTest, TheSystemsOwnDriversWithoutADeviceLeaveTheSessionVideoOnly) {
  env_.unset("SDL_AUDIODRIVER");
  std::vector<std::string> drivers;
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
    drivers.emplace_back(SDL_GetAudioDriver(i));
  if (std::string_view(SDL_GetPlatform()) == "Windows") {
    EXPECT_THAT(drivers, ::testing::IsSupersetOf({"wasapi", "directsound"}));
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    const int devices = SDL_GetNumAudioDevices(0);
    const std::string driver = SDL_GetCurrentAudioDriver();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (devices > 0) GTEST_SKIP() << "this machine has an output device on " << driver;
    std::printf("SDL's audio driver %s lists no output device\n", driver.c_str());
  }
  const auto line = plays_video_only();
  ASSERT_TRUE(line);
  std::printf("%s\n", line->message.c_str());
}

TEST_F(PlaybackSinkTest, ARefusedStreamNamesWhatItTried) {
  env_.set("SDL_AUDIODRIVER", "dummy");
  PlaybackSink sink(new_volume_cell());
  EXPECT_THAT(sink.play(silence(48000, 0)), IsOk());
  EXPECT_TRUE(sink.gave_up());
  const auto lines = lines_starting(kUnavailable);
  ASSERT_EQ(lines.size(), 1U);
  const std::string expected_start =
      std::string(kUnavailable) + "opening the default audio output at 48000Hz/0ch failed: ";
  EXPECT_EQ(lines[0].message.rfind(expected_start, 0), 0U) << lines[0].message;
  EXPECT_NE(lines[0].message.find("(playback disabled for this session — see audio_out's doc "
                                  "comment on why this doesn't fall back to resampling)"),
            std::string::npos);
}

TEST_F(PlaybackSinkTest, TheFirstFrameChoosesTheFormatForGood) {
  env_.set("SDL_AUDIODRIVER", "dummy");
  PlaybackSink sink(new_volume_cell());
  EXPECT_THAT(sink.play(silence(24000, 1)), IsOk());
  ASSERT_NE(sink.output(), nullptr);
  const auto started =
      capture_.with_message("audio: playback started on the default output device");
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0].level, log::Level::Info);
  EXPECT_EQ(started[0].field("sample_rate"), "24000");
  EXPECT_EQ(started[0].field("channels"), "1");

  const AudioOutput* output = sink.output();
  EXPECT_THAT(sink.play(silence(48000, 2)), IsOk());
  EXPECT_EQ(sink.output(), output) << "an open output never reopens";
  EXPECT_EQ(output->controller().sample_rate(), 24000U);
  EXPECT_EQ(
      capture_.with_message("audio: frame format doesn't match the open output stream, dropping")
          .size(),
      1U);
}

TEST_F(PlaybackSinkTest, TheDeviceGoingAwayIsLoggedAndPlaybackCarriesOn) {
  env_.set("SDL_AUDIODRIVER", "dummy");
  PlaybackSink sink(new_volume_cell());
  ASSERT_THAT(sink.play(silence(48000, 2)), IsOk());
  ASSERT_NE(sink.output(), nullptr);
  for (const SDL_AudioDeviceID which :
       {sink.output()->device_id() + 1, sink.output()->device_id()}) {
    SDL_Event removed{};
    removed.type = SDL_AUDIODEVICEREMOVED;
    removed.adevice.which = which;
    SDL_PushEvent(&removed);
  }
  const auto lines = lines_starting("audio output stream error: ");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_THAT(sink.play(silence(48000, 2)), IsOk());
  EXPECT_FALSE(sink.gave_up());
}

TEST_F(PlaybackSinkTest, OpusWithLossAndAStallPlaysThroughTheJitterBufferOnTheDevice) {
  tavren::testing::TempDir dir;
  const auto file = dir / "out.f32";
  testing::play_to_disk(env_, file);
  const auto stream = media::testing::encode_tone_stream(70);
  std::mt19937 random(7);
  // Packet 6 is lost (7 recovers it), 10 and 11 are lost (11 recovered from 12).
  const auto datagrams =
      media::testing::datagram_arrivals(stream.packets, {6, 7, 10, 11, 12}, random);
  auto volume = new_volume_cell();
  volume->store(50);
  auto given = std::make_shared<testing::GivenFrames>();
  uint64_t trimmed = 0;
  uint64_t resumes = 0;
  {
    auto playback = std::make_shared<PlaybackSink>(volume, PlaybackRateTexts{"off", std::nullopt});
    testing::TeeSink tee(playback, given);
    media::OpusAudioDecoder decoder;
    media::AudioReception reception(3, decoder, tee);
    // Each datagram comes 20 ms after the one before, on the wall's clock and on the
    // device's: a loaded machine that holds the device back holds the host back too, and
    // a host held back goes on at its pace instead of catching up in a burst. So the
    // output shows the jitter buffer's work and not the scheduler's.
    auto last_push = std::chrono::steady_clock::now();
    uint64_t written_at_push = 0;
    std::optional<size_t> opened_at;
    for (size_t d = 0; d < datagrams.size(); ++d) {
      auto pace = std::chrono::milliseconds(20);
      uint64_t device_pace = 960;
      if (d == 45) {  // the host stalls
        pace += std::chrono::milliseconds(400);
        device_pace += 400 * 48;
      }
      std::this_thread::sleep_until(last_push + pace);
      if (opened_at) {
        // Three frames start the device; the next waits for it to leave its refill.
        if (d - *opened_at == 3) testing::wait_until_playing(playback->output()->shared());
        testing::wait_for_device(file, 2, written_at_push + device_pace);
      }
      last_push = std::chrono::steady_clock::now();
      written_at_push = testing::frames_written(file, 2);
      for (const auto& packet : datagrams[d])
        reception.receive(packet);
      if (!opened_at && playback->output() != nullptr) opened_at = d;
    }
    reception.flush();
    ASSERT_NE(playback->output(), nullptr);
    ASSERT_TRUE(testing::wait_for_play_out(playback->output()->shared(), file, 2, 48'000));
    const PlaybackController& controller = playback->output()->controller();
    resumes = controller.resumes();
    trimmed = controller.trimmed_samples();
    EXPECT_EQ(controller.startup_cut_samples(), 0U);
  }
  ASSERT_EQ(given->frames.size(), stream.packets.size());
  // The stall is a gap; a machine too loaded to keep the pace may add more, each of them
  // a pause the sink really saw.
  const size_t pauses = given->pauses_longer_than(kGapSilence);
  EXPECT_GE(pauses, 1U);
  EXPECT_GE(resumes, 1U);
  EXPECT_LE(resumes, pauses);
  const auto gap_lines = capture_.with_message(
      "audio: stream resumed after a gap; refilling to target before playing");
  ASSERT_EQ(gap_lines.size(), resumes);
  EXPECT_EQ(gap_lines[0].field("target_samples"), "5760");

  // At volume 50 each output sample is the given one over 65536.
  const std::vector<int16_t> played = testing::unscaled(testing::read_floats(file), 50);
  const auto at = testing::line_up(played, given->samples());
  size_t missing = 0;
  for (size_t k = 0; k + 2 < at.size(); ++k)
    missing += at[k] < 0 ? 1 : 0;
  EXPECT_LE(missing, trimmed / 2) << "every frame that never played was cut, and counted";

  const auto whole_frame_played = [&](size_t k) {
    for (size_t s = k * 960; s < (k + 1) * 960; ++s) {
      if (at[s] < 0) return false;
    }
    return true;
  };
  const int lookahead = stream.lookahead;
  for (const size_t k : {6, 11}) {
    EXPECT_TRUE(whole_frame_played(k)) << k;
    EXPECT_TRUE(media::testing::carries_own_tone(given->frames[k], k, lookahead))
        << "recovered " << k;
  }
  EXPECT_TRUE(whole_frame_played(10));
  EXPECT_FALSE(media::testing::carries_own_tone(given->frames[10], 10, lookahead)) << "concealed";

  // Sound starts only once three frames are queued, and the stall is heard as silence
  // until the queue is back at its target.
  ASSERT_GE(at[0], 0);
  const long first_sound = at[960 * 3 - 1];
  EXPECT_GE(first_sound, 2 * 960);
  long longest_silence = 0;
  for (size_t s = 960; s < at.size(); ++s) {
    if (at[s] >= 0 && at[s - 1] >= 0)
      longest_silence = std::max(longest_silence, at[s] - at[s - 1] - 1);
  }
  EXPECT_GE(longest_silence, 48000 * 3 / 10) << "the stall less the queue it had";
}

}  // namespace
}  // namespace tavren::client
