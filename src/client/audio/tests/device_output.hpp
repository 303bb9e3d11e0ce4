#pragma once

// What the disk driver wrote for an output device: its samples, how far it has got, and
// where in it the frames a sink was given played.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "client/audio/playback_sink.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tavren::client::testing {

inline std::vector<float> read_floats(const std::filesystem::path& path) {
  const std::string bytes = tavren::testing::read_whole_file(path);
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// The output as the samples it was made from at `volume` percent (exact for volumes
// that are multiples of 25, where the device's scaling loses no bit).
inline std::vector<int16_t> unscaled(const std::vector<float>& output, uint32_t volume) {
  std::vector<int16_t> samples;
  samples.reserve(output.size());
  const double scale = 32768.0 * 100.0 / volume;
  for (const float sample : output)
    samples.push_back(static_cast<int16_t>(std::lround(sample * scale)));
  return samples;
}

// Sends this process's sound to `file` through SDL's disk driver, at the driver's own pace:
// one device buffer every buffer's time (10 ms, the device asking for a hundredth of a
// second). SDL on Windows hands out every variable it reads in one buffer of its own, so a
// delay read after the file's name would take that name's place.
inline void play_to_disk(tavren::testing::ScopedEnv& env, const std::filesystem::path& file) {
  env.set("SDL_AUDIODRIVER", "disk")
      .set("SDL_DISKAUDIOFILE", file.string())
      .unset("SDL_DISKAUDIODELAY");
}

// Frames (of `channels` samples) the device has written so far; 0 before it opened.
inline uint64_t frames_written(const std::filesystem::path& file, uint8_t channels) {
  std::error_code error;
  const auto bytes = std::filesystem::file_size(file, error);
  return error ? 0 : bytes / (sizeof(float) * channels);
}

// Waits until the device has written `frames`, at most `limit`. The disk driver runs on
// a timer of its own, so a test that feeds it at its own pace neither outruns it into
// cuts nor falls behind into underruns when the machine is loaded. It tells no one when it
// writes, so this looks at the file.
inline bool wait_for_device(const std::filesystem::path& file, uint8_t channels, uint64_t frames,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  return tavren::testing::wait_until([&] { return frames_written(file, channels) >= frames; },
                                     limit);
}

// Lines up the device's output (stereo frames) with the frames the sink was given: output
// frames of silence (refills, underruns) are skipped, and so are given samples that never
// played (cuts). Gives, for each given stereo frame, where it played, or -1.
inline std::vector<long> line_up(const std::vector<int16_t>& played,
                                 const std::vector<int16_t>& given) {
  // After a skip, a match must hold for a few frames: a tone's value comes round again, so
  // one equal frame may be a coincidence in samples that were cut.
  constexpr size_t kResyncSamples = 16;
  const auto matches_from = [&](size_t i, size_t j, size_t count) {
    for (size_t n = 0; n < count && i + n < played.size() && j + n < given.size(); ++n) {
      if (played[i + n] != given[j + n]) return false;
    }
    return true;
  };
  std::vector<long> at(given.size() / 2, -1);
  size_t i = 0;
  size_t j = 0;
  bool in_step = true;
  while (i + 1 < played.size() && j + 1 < given.size()) {
    if (matches_from(i, j, in_step ? 2 : kResyncSamples)) {
      in_step = true;
      at[j / 2] = static_cast<long>(i / 2);
      i += 2;
      j += 2;
    } else if (played[i] == 0 && played[i + 1] == 0) {
      i += 2;
    } else {
      in_step = false;
      j += 2;
    }
  }
  // Given silence matched greedily may have taken silence played before it; it belongs
  // right before the sound that follows it.
  const auto zero = [](const std::vector<int16_t>& samples, size_t frame) {
    return samples[2 * frame] == 0 && samples[2 * frame + 1] == 0;
  };
  for (size_t k = at.size(); k-- > 1;) {
    if (at[k] <= 0 || at[k - 1] < 0 || at[k - 1] == at[k] - 1) continue;
    const auto before = static_cast<size_t>(at[k] - 1);
    if (zero(given, k - 1) && zero(played, before)) at[k - 1] = at[k] - 1;
  }
  return at;
}

// What a sink was given, and when.
struct GivenFrames {
  std::vector<media::PcmFrame> frames;
  std::vector<std::chrono::steady_clock::time_point> times;
  // Where the queue dropped samples: given samples [first, second) left the queue while
  // playback counted a cut (a superset, as the device may have taken some of them).
  std::vector<std::pair<uint64_t, uint64_t>> cuts;
  // The open output's shared cells, for a thread that paces itself by the device.
  std::atomic<const PlaybackShared*> output{nullptr};

  std::vector<int16_t> samples() const {
    std::vector<int16_t> all;
    for (const auto& frame : frames)
      all.insert(all.end(), frame.samples.begin(), frame.samples.end());
    return all;
  }
  bool cut(uint64_t sample) const {
    for (const auto& [first, end] : cuts) {
      if (sample >= first && sample < end) return true;
    }
    return false;
  }
  // Pauses between two frames longer than `limit`: what the sink may take for gaps.
  size_t pauses_longer_than(std::chrono::milliseconds limit) const {
    size_t count = 0;
    for (size_t i = 1; i < times.size(); ++i)
      count += times[i] - times[i - 1] > limit ? 1 : 0;
    return count;
  }
};

// Forwards every frame to playback and keeps it, with where playback cut.
class TeeSink final : public media::AudioSink {
 public:
  TeeSink(std::shared_ptr<PlaybackSink> next, std::shared_ptr<GivenFrames> given)
      : next_(std::move(next)), given_(std::move(given)) {}
  Status play(const media::PcmFrame& frame) override {
    given_->frames.push_back(frame);
    given_->times.push_back(std::chrono::steady_clock::now());
    const auto [removed_before, cut_before] = removed_and_cut();
    const Status played = next_->play(frame);
    const auto [removed_after, cut_after] = removed_and_cut();
    if (cut_after > cut_before) given_->cuts.emplace_back(removed_before, removed_after);
    if (next_->output() != nullptr) given_->output = &next_->output()->shared();
    return played;
  }

 private:
  std::pair<uint64_t, uint64_t> removed_and_cut() const {
    const AudioOutput* output = next_->output();
    if (output == nullptr) return {0, 0};
    const PlaybackController& controller = output->controller();
    return {output->shared().removed_samples(),
            controller.trimmed_samples() + controller.startup_cut_samples()};
  }

  std::shared_ptr<PlaybackSink> next_;
  std::shared_ptr<GivenFrames> given_;
};

// Until the device has taken its first queued frames after the start's refill.
inline void wait_until_playing(const PlaybackShared& output,
                               std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  (void)tavren::testing::wait_until([&] { return output.refill_to.load() == 0; }, limit);
}

// Whether the device will play nothing more of what is queued: it waits for a refill it will
// not get, or holds fewer frames than it needs to play.
inline bool played_out(const PlaybackShared& output, uint8_t channels) {
  std::lock_guard guard(output.lock);
  const uint64_t refill_to = output.refill_to.load();
  if (refill_to != 0) return output.queue.size() < refill_to;
  return output.queue.size() < kFramesNeededQueued * channels;
}

// Until the queue has played out and the device has written what it played, at most `limit`.
// The device writes each buffer after filling it, and SDL may hold one more between, so three
// buffers more hold the last sound.
inline bool wait_for_play_out(const PlaybackShared& output, const std::filesystem::path& file,
                              uint8_t channels, uint32_t sample_rate,
                              std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  if (!tavren::testing::wait_until([&] { return played_out(output, channels); }, limit)) {
    return false;
  }
  return wait_for_device(file, channels, frames_written(file, channels) + 3 * sample_rate / 100,
                         limit);
}

}  // namespace tavren::client::testing
