#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "client/audio/playback_rate_settings.hpp"
#include "client/audio/playback_shared.hpp"
#include "media/audio/pcm_frame.hpp"
#include "platform/clock.hpp"

namespace tavren::client {

inline constexpr uint64_t kMinTargetSamples = 5760;
inline constexpr uint64_t kMaxTargetSamples = 14'400;
inline constexpr uint64_t kTargetStepUp = 1920;
inline constexpr uint64_t kTargetStepDown = 960;
inline constexpr uint32_t kCalmWindowsBeforeStepDown = 30;
inline constexpr uint32_t kFramesPerWindow = 50;
inline constexpr uint64_t kMaxTrimPerWindow = 96;
inline constexpr std::chrono::milliseconds kGapSilence{300};
inline constexpr std::chrono::seconds kStatsInterval{10};

// The session side of playback: appends frames to the shared queue, detects gaps, keeps
// the queue near a target depth that follows underruns, and steers the playback ratio
// towards that depth.
class PlaybackController {
 public:
  PlaybackController(std::shared_ptr<PlaybackShared> shared, uint32_t sample_rate,
                     uint16_t channels, PlaybackRateSettings settings,
                     const platform::Clock& clock);

  void queue_audio_frame(const media::PcmFrame& frame);

  uint32_t sample_rate() const { return sample_rate_; }
  uint16_t channels() const { return channels_; }
  uint64_t target_samples() const { return target_samples_; }
  uint64_t last_mean() const { return last_mean_; }
  uint64_t trimmed_samples() const { return trimmed_samples_; }
  uint64_t idle_frames() const { return idle_frames_; }
  uint64_t resumes() const { return resumes_; }
  bool starting_up() const { return startup_; }
  // Dropped at the start while the device had yet to take any: the oldest samples give
  // way so that playback starts at the target. Not trims, so the statistics leave them out.
  uint64_t startup_cut_samples() const { return startup_cut_; }

 private:
  // Each returns the samples it dropped (counted as trimmed).
  bool note_gap(std::chrono::steady_clock::time_point now);
  uint64_t deep_cut(size_t length) TAVREN_REQUIRES(shared_->lock);
  uint64_t account_window(size_t depth_before, size_t length) TAVREN_REQUIRES(shared_->lock);
  void control_target();
  void steer_rate(uint64_t mean);
  void reset_window();
  void reset_rate();
  void report(std::chrono::steady_clock::time_point now, size_t queued);
  uint64_t round_to_frames(uint64_t samples) const { return samples - samples % channels_; }

  std::shared_ptr<PlaybackShared> shared_;
  uint32_t sample_rate_;
  uint16_t channels_;
  PlaybackRateSettings settings_;
  const platform::Clock& clock_;

  uint64_t target_samples_ = kInitialTargetSamples;
  bool startup_ = true;
  uint64_t window_min_ = std::numeric_limits<uint64_t>::max();
  uint64_t window_sum_ = 0;
  uint32_t window_count_ = 0;
  bool window_disturbed_ = false;
  uint64_t last_mean_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_frame_at_;
  uint64_t seen_starved_ = 0;
  uint64_t idle_frames_ = 0;
  uint64_t resumes_ = 0;
  uint64_t underruns_seen_ = 0;
  uint32_t calm_windows_ = 0;
  float rate_ = 1.0F;
  float ewma_ = 0;
  bool ewma_valid_ = false;
  uint64_t trimmed_samples_ = 0;
  uint64_t startup_cut_ = 0;
  std::chrono::steady_clock::time_point stats_at_;
};

}  // namespace tavren::client
