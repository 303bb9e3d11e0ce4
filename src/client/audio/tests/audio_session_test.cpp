// Sound from a fake host through a running media session to the disk driver: Opus of a
// known signal, on the media stream and as datagrams with seeded loss and reordering,
// compared with what the device wrote.

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "client/audio/playback_sink.hpp"
#include "client/audio/tests/device_output.hpp"
#include "env/log.hpp"
#include "media/audio/opus_audio_decoder.hpp"
#include "media/audio/tests/opus_tone_stream.hpp"
#include "media/session/run_media_session.hpp"
#include "peers/audio_host_script.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/session_pki.hpp"
#include "session/open_media_path.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include "media/session/tests/media_session_fixture.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;
using tavren::testing::AudioRoute;
using tavren::testing::AudioSend;
using tavren::testing::IsOk;

constexpr uint64_t kFrameSamples = media::testing::kToneFrameSamples;  // per channel
constexpr uint8_t kChannels = media::testing::kToneChannels;
constexpr auto kStall = std::chrono::milliseconds(400);
constexpr uint64_t kStallFrames = 400 * 48;

// What the decoder made each played frame from.
enum class Source { Packet, NextPacketsFec, Concealment };

struct DecoderCall {
  Source source;
  uint64_t pts_ms;
  friend bool operator==(const DecoderCall&, const DecoderCall&) = default;
};

void PrintTo(const DecoderCall& call, std::ostream* out) {
  static constexpr const char* kNames[] = {"packet", "fec", "concealment"};
  *out << kNames[static_cast<int>(call.source)] << "@" << call.pts_ms;
}

// Opus, noting what each frame came from.
class RecordingDecoder final : public media::AudioDecoder {
 public:
  explicit RecordingDecoder(std::shared_ptr<std::vector<DecoderCall>> calls)
      : calls_(std::move(calls)) {}
  std::optional<media::PcmFrame> decode(const protocol::AudioPacket& packet) override {
    auto frame = opus_.decode(packet);
    if (frame) calls_->push_back({Source::Packet, frame->pts_ms});
    return frame;
  }
  std::optional<media::PcmFrame> conceal(std::optional<std::span<const uint8_t>> following,
                                         uint32_t sample_rate, uint8_t channels) override {
    auto frame = opus_.conceal(following, sample_rate, channels);
    if (frame) {
      calls_->push_back({following ? Source::NextPacketsFec : Source::Concealment, frame->pts_ms});
    }
    return frame;
  }

 private:
  media::OpusAudioDecoder opus_;
  std::shared_ptr<std::vector<DecoderCall>> calls_;
};

// Frames 0 to count - 1 in order, each from its packet unless listed otherwise.
std::vector<DecoderCall> expected_calls(uint64_t count, const std::set<uint64_t>& from_fec,
                                        const std::set<uint64_t>& concealed,
                                        const std::set<uint64_t>& never_played) {
  std::vector<DecoderCall> calls;
  for (uint64_t k = 0; k < count; ++k) {
    if (never_played.contains(k)) continue;
    const Source source = from_fec.contains(k)    ? Source::NextPacketsFec
                          : concealed.contains(k) ? Source::Concealment
                                                  : Source::Packet;
    calls.push_back({source, k * 20});
  }
  return calls;
}

// Holds the host to the device's clock as well as the wall's: each send waits until the
// device has written 20 ms (and the send's own pause) since the one before. A loaded
// machine that holds the device back then holds the host back too, so the output shows
// the session's work and not the scheduler's.
tavren::testing::AudioPace device_pace(std::shared_ptr<testing::GivenFrames> given,
                                       std::filesystem::path file) {
  auto written_at_send = std::make_shared<uint64_t>(0);
  return [given, file, written_at_send](const AudioSend& send) {
    if (given->output.load() == nullptr) return true;
    const uint64_t written = testing::frames_written(file, kChannels);
    const auto pause = static_cast<uint64_t>(send.pause_before.count());
    if (written < *written_at_send + kFrameSamples + pause * 48) return false;
    *written_at_send = written;
    return true;
  };
}

// What the device made of one session.
struct Played {
  std::vector<int16_t> output;  // what the device wrote, as the samples it scaled
  std::vector<long> at;         // where each given stereo frame played, or -1
  uint64_t resumes = 0;
  uint64_t taken = 0;  // given samples that left the queue before the device closed
};

class AudioSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("TAVREN_TLS_ROOTS", tavren::testing::session_pki()["root"].cert_path.string());
    testing::play_to_disk(env_, file_);
    // The session opens the device on these threads; SDL keeps state for every thread that
    // calls it, which a thread SDL did not start must give back before it ends.
    for (int i = 0; i < 2; ++i) {
      threads_.emplace_back([this] {
        io_.run();
        SDL_TLSCleanup();
      });
    }
  }
  void TearDown() override {
    host_.reset();
    work_.reset();
    io_.stop();
    for (auto& thread : threads_)
      thread.join();
  }

  // Runs a session against a host that sends `sends`, at `volume` percent, and lets the
  // device play out what is queued.
  Result<media::SessionReport> run(AudioRoute route, std::vector<AudioSend> sends,
                                   uint32_t volume) {
    auto cell = new_volume_cell();
    cell->store(volume);
    auto playback = std::make_shared<PlaybackSink>(cell, PlaybackRateTexts{"off", std::nullopt});
    tavren::testing::FakeMediaHostOptions options;
    options.script = std::make_shared<tavren::testing::AudioHostScript>(route, std::move(sends),
                                                                        device_pace(given_, file_));
    host_ = std::make_unique<tavren::testing::FakeMediaHost>(options);

    const protocol::SessionGrant grant = tavren::testing::direct_grant(*host_);
    media::AudioParts audio;
    audio.decoder = std::make_unique<RecordingDecoder>(calls_);
    audio.sink = std::make_unique<testing::TeeSink>(playback, given_);
    auto done = std::make_shared<std::promise<Result<media::SessionReport>>>();
    auto finished = done->get_future();
    auto parts = std::make_shared<media::AudioParts>(std::move(audio));
    auto with_audio = [parts](media::SessionRecipe& start, session::MediaPath&) {
      start.audio = std::move(*parts);
    };
    asio::co_spawn(strand_, media::session_testing::open_and_run(grant, with_audio, done),
                   asio::detached);
    if (finished.wait_for(20s) != std::future_status::ready) return Error("session never ended");
    auto report = finished.get();

    if (playback->output() == nullptr) return Error("playback never opened");
    if (!testing::wait_for_play_out(playback->output()->shared(), file_, kChannels, 48'000)) {
      return Error("the queue never played out");
    }
    played_.resumes = playback->output()->controller().resumes();
    played_.taken = playback->output()->shared().removed_samples();
    playback.reset();  // closes the device and its file
    played_.output = testing::unscaled(testing::read_floats(file_), volume);
    played_.at = testing::line_up(played_.output, given_->samples());
    return report;
  }

  // The frames the sink was given, against the host's signal and the decoder's calls.
  void expect_the_known_signal(int lookahead) const {
    ASSERT_EQ(given_->frames.size(), calls_->size());
    for (size_t i = 0; i < calls_->size(); ++i) {
      const DecoderCall& call = (*calls_)[i];
      const uint64_t k = call.pts_ms / 20;
      const bool own = media::testing::hears_own_tone(given_->frames[i], k, lookahead);
      EXPECT_EQ(own, call.source != Source::Concealment) << ::testing::PrintToString(call);
    }
  }

  // Nothing went unheard unless cut and counted; the stall was heard as silence and the
  // sound came back only with the target queued.
  void expect_the_device_output() const {
    // What was still queued at the end never played: the device plays only with three
    // frames queued, and not at all while it refills.
    for (size_t s = 0; s < played_.at.size() && s * kChannels < played_.taken; ++s) {
      if (played_.at[s] >= 0 || given_->cut(s * kChannels)) continue;
      ADD_FAILURE() << "given frame " << s / kFrameSamples << " lost sample " << s % kFrameSamples
                    << " uncounted";
      break;
    }

    // The stall is a gap; a machine too loaded to keep the pace may add more, each of them
    // a pause the sink really saw.
    const size_t pauses = given_->pauses_longer_than(kGapSilence);
    EXPECT_GE(played_.resumes, 1U);
    EXPECT_LE(played_.resumes, pauses);
    const auto gaps = capture_.with_message(
        "audio: stream resumed after a gap; refilling to target before playing");
    ASSERT_EQ(gaps.size(), played_.resumes);
    for (const auto& gap : gaps) {
      const auto target = std::stoul(gap.field("target_samples").value_or("0"));
      EXPECT_TRUE(target >= kMinTargetSamples && target <= kMaxTargetSamples) << target;
    }
    if (played_.resumes == 1) {
      EXPECT_EQ(gaps[0].field("target_samples"), "5760");
    }

    // After a refill the device holds the target, so its sound runs that long before any
    // silence: at the start (less the decoder's own silence at the front of the first
    // frame, at most a frame), and after the stall.
    const auto sound = sound_stretches(played_.output);
    ASSERT_GE(sound.size(), 2U);
    const auto after_stall = std::max_element(
        sound.begin() + 1, sound.end(),
        [](const Stretch& a, const Stretch& b) { return a.silence_before < b.silence_before; });
    // At most three targets are queued before a cut.
    const uint64_t deepest_queue = 3 * kMinTargetSamples / kChannels;
    EXPECT_GE(after_stall->silence_before, kStallFrames - deepest_queue)
        << "the stall less the queue it had";
    const size_t target_frames = kMinTargetSamples / kChannels - kFramesNeededQueued;
    EXPECT_GE(sound.front().length + kFrameSamples, target_frames);
    EXPECT_GE(after_stall->length, target_frames);
  }

  // Sound between silences: a stretch ends at 1 ms of silence, and a new one begins after
  // 10 ms of it (shorter silences inside are underruns).
  struct Stretch {
    size_t silence_before = 0;  // frames
    size_t length = 0;
  };
  static std::vector<Stretch> sound_stretches(const std::vector<int16_t>& output) {
    constexpr size_t kEnds = 48;
    constexpr size_t kBegins = 480;
    std::vector<Stretch> stretches;
    size_t silence = 0;  // silent frames in a row
    size_t start = 0;
    bool counting = false;
    for (size_t f = 0; f < output.size() / kChannels; ++f) {
      if (output[kChannels * f] == 0 && output[kChannels * f + 1] == 0) {
        if (++silence >= kEnds) counting = false;
        continue;
      }
      if (!counting && (stretches.empty() || silence >= kBegins)) {
        stretches.push_back({silence, 0});
        start = f;
        counting = true;
      }
      if (counting) stretches.back().length = f + 1 - start;
      silence = 0;
    }
    return stretches;
  }

  tavren::testing::TempDir dir_;
  std::filesystem::path file_ = dir_ / "out.f32";
  tavren::testing::ScopedEnv env_;
  log::Capture capture_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  asio::strand<asio::io_context::executor_type> strand_ = asio::make_strand(io_);
  std::vector<std::thread> threads_;
  std::shared_ptr<testing::GivenFrames> given_ = std::make_shared<testing::GivenFrames>();
  std::shared_ptr<std::vector<DecoderCall>> calls_ = std::make_shared<std::vector<DecoderCall>>();
  Played played_;
  std::unique_ptr<tavren::testing::FakeMediaHost> host_;
};

TEST_F(AudioSessionTest, DatagramsWithLossAndReorderingPlayRecoveredConcealedAndResynced) {
  const auto stream = media::testing::encode_tone_stream(75);
  tavren::testing::AudioFaults faults;
  // A packet's own datagram and the next one's copy lost: 20 comes back from 21's FEC.
  // Two packets lost: 40 is concealed, 41 comes back from 42. Six lost: three concealed,
  // then the jitter buffer resyncs on 66. The host stalls within the first depth window,
  // while the target is still the first one.
  faults.lost = {20, 21, 40, 41, 42, 60, 61, 62, 63, 64, 65, 66};
  faults.seeded_chance = 0.1;
  faults.seed = 5;
  faults.stalls = {{30, kStall}};
  const auto plan = tavren::testing::plan_audio_sends(stream.packets, faults);
  ASSERT_FALSE(plan.dropped.empty());
  ASSERT_FALSE(plan.swapped.empty());

  auto report = run(AudioRoute::Datagram, plan.sends, 50);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, media::SessionEnd{media::HostEnded{}});
  EXPECT_EQ(*calls_, expected_calls(75, {20, 41}, {40, 60, 61, 62}, {63, 64, 65}))
      << "what the seed dropped or swapped the next datagram covers";
  expect_the_known_signal(stream.lookahead);
  expect_the_device_output();
}

TEST_F(AudioSessionTest, TheStreamPlaysEveryFrameInOrderAndRefillsAfterAStall) {
  const auto stream = media::testing::encode_tone_stream(60);
  tavren::testing::AudioFaults faults;
  faults.stalls = {{30, kStall}};
  auto report =
      run(AudioRoute::Stream, tavren::testing::plan_audio_sends(stream.packets, faults).sends, 75);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, media::SessionEnd{media::HostEnded{}});
  EXPECT_EQ(*calls_, expected_calls(60, {}, {}, {}));
  expect_the_known_signal(stream.lookahead);
  expect_the_device_output();
}

}  // namespace
}  // namespace tavren::client
