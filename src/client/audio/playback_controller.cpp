/*
 * Appends incoming frames to the shared queue and holds its depth near a target that moves with
 * underruns. Each accepted frame is checked for a gap, appended, and then either triggers a deep
 * cut or is counted in a window of 50 frames; a window that closes undisturbed may trim the queue,
 * move the target and steer the ratio. Queue changes happen under the shared lock, which the
 * device callback also takes. Depths and targets count interleaved samples, while starved and idle
 * counts are in output frames.
 */
#include "client/audio/playback_controller.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "env/log.hpp"

namespace tavren::client {
namespace {

constexpr float kDepthAverageWeight = 0.05F;
// A depth 10 percent above the target asks for a ratio of 1.0005.
constexpr float kRateGain = 0.005F;
// Applied once per window, so going from 1.0 to either limit takes about 25 windows.
constexpr float kMaxRateStep = 0.0002F;
constexpr float kMinRate = 0.995F;
constexpr float kMaxRate = 1.005F;

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

uint64_t positive_difference(uint64_t a, uint64_t b) {
  return a > b ? a - b : 0;
}

}  // namespace

// At least one channel is assumed because round_to_frames and report divide by the count.
PlaybackController::PlaybackController(std::shared_ptr<PlaybackShared> shared, uint32_t sample_rate,
                                       uint16_t channels, PlaybackRateSettings settings,
                                       const platform::Clock& clock)
    : shared_(std::move(shared)),
      sample_rate_(sample_rate),
      channels_(std::max<uint16_t>(channels, 1)),
      settings_(settings),
      clock_(clock),
      stats_at_(clock.monotonic_now()) {}

void PlaybackController::reset_window() {
  // The highest value, so that the first depth recorded replaces it.
  window_min_ = std::numeric_limits<uint64_t>::max();
  window_sum_ = 0;
  window_count_ = 0;
}

// Without a pin, the average is also marked invalid, so the next mean seeds it instead of blending
// with depths from before the jump.
void PlaybackController::reset_rate() {
  if (settings_.pinned_ratio) return;
  rate_ = 1.0F;
  ewma_valid_ = false;
  shared_->set_ratio(1.0F);
}

void PlaybackController::queue_audio_frame(const media::PcmFrame& frame) {
  // Returns before the gap clock is touched, so a run of mismatched frames looks like silence to
  // note_gap.
  if (frame.sample_rate != sample_rate_ || frame.channels != channels_) {
    log::warn(log::kClientAudioOutTarget,
              "audio: frame format doesn't match the open output stream, dropping",
              {{"got_rate", frame.sample_rate},
               {"got_channels", frame.channels},
               {"stream_rate", sample_rate_},
               {"stream_channels", channels_}});
    return;
  }
  const auto now = clock_.monotonic_now();
  bool resumed = false;
  uint64_t dropped = 0;
  size_t queued = 0;
  {
    platform::MutexLock guard(shared_->lock);
    SampleRing& queue = shared_->queue;
    resumed = note_gap(now);
    // Taken before the append, when the queue is at its lowest since the last frame; the window
    // judges by these low points.
    const size_t depth_before = queue.size();
    queue.append(frame.samples);
    if (startup_) {
      // A non-zero refill level here means the device hasn't begun to play. Cutting to the target
      // still leaves enough queued to meet that level.
      if (shared_->refill_to.load(std::memory_order_relaxed) != 0) {
        if (queue.size() > target_samples_) {
          startup_cut_ += queue.size() - target_samples_;
          queue.drop_front(queue.size() - target_samples_);
        }
      } else {
        startup_ = false;
      }
    }
    const size_t length = queue.size();
    // Even at the highest target the limit is 43,200 samples, below the ring's 48,000, so a deep
    // cut stays reachable.
    dropped =
        length > 3 * target_samples_ ? deep_cut(length) : account_window(depth_before, length);
    trimmed_samples_ = saturating_add(trimmed_samples_, dropped);
    queued = queue.size();
  }
  // Logged after the lock is released, so the device callback doesn't wait on the logging.
  if (resumed) {
    log::debug(log::kClientAudioOutTarget,
               "audio: stream resumed after a gap; refilling to target before playing",
               {{"idle_frames", idle_frames_}, {"target_samples", target_samples_}});
  }
  report(now, queued);
}

// A gap needs both starvation since the last accepted frame and more than 300 ms without one (or
// no earlier frame). Its starved frames become idle time; those of a shorter stall stay counted as
// underruns and can raise the target.
bool PlaybackController::note_gap(std::chrono::steady_clock::time_point now) {
  const uint64_t starved = shared_->starved_frames.load(std::memory_order_relaxed);
  const bool gap =
      starved > seen_starved_ && (!last_frame_at_ || now - *last_frame_at_ > kGapSilence);
  if (gap) idle_frames_ += starved - seen_starved_;
  last_frame_at_ = now;
  seen_starved_ = starved;
  if (!gap) return false;
  // Zero would mean that no refill is pending, hence the floor of 1.
  shared_->refill_to.store(std::max<uint64_t>(target_samples_, 1), std::memory_order_relaxed);
  reset_window();
  window_disturbed_ = true;
  reset_rate();
  ++resumes_;
  return true;
}

// Brings the queue back to the target in one go: with stereo, a target of 5760 and 17,500 queued,
// it drops 11,740. Rounding down to whole frames keeps the channels in step.
uint64_t PlaybackController::deep_cut(size_t length) {
  reset_window();
  window_disturbed_ = true;
  const uint64_t cut = round_to_frames(length - target_samples_);
  shared_->queue.drop_front(cut);
  reset_rate();
  return cut;
}

uint64_t PlaybackController::account_window(size_t depth_before, size_t length) {
  window_min_ = std::min<uint64_t>(window_min_, depth_before);
  window_sum_ += depth_before;
  if (++window_count_ < kFramesPerWindow) return 0;

  const uint64_t mean = window_sum_ / kFramesPerWindow;
  // How far even the lowest depth stayed above the target, so a short burst alone causes no trim.
  const uint64_t excess = positive_difference(window_min_, target_samples_);
  reset_window();
  // A gap or deep cut fell in or before this window, so its figures are discarded: no trim, and
  // the target and ratio stay.
  if (window_disturbed_) {
    window_disturbed_ = false;
    return 0;
  }
  uint64_t trimmed = 0;
  if (!settings_.resample) {
    // With a lowest depth of 6000 and a target of 5760 the excess is 240, and the cap makes it 96.
    // The first term keeps the trim from going below the target.
    trimmed = round_to_frames(
        std::min({positive_difference(length, target_samples_), excess, kMaxTrimPerWindow}));
    shared_->queue.drop_front(trimmed);
  }
  last_mean_ = mean;
  // Runs before steer_rate, which then aims at the new target.
  control_target();
  if (settings_.resample && !settings_.pinned_ratio) steer_rate(mean);
  return trimmed;
}

// Rises quickly and falls slowly: one window with new underruns adds 1920 samples, while taking
// off 960 needs 30 calm windows in a row.
void PlaybackController::control_target() {
  const uint64_t underruns =
      positive_difference(shared_->starved_frames.load(std::memory_order_relaxed), idle_frames_);
  if (underruns > underruns_seen_) {
    calm_windows_ = 0;
    target_samples_ = std::min(target_samples_ + kTargetStepUp, kMaxTargetSamples);
  } else if (++calm_windows_ >= kCalmWindowsBeforeStepDown) {
    calm_windows_ = 0;
    target_samples_ = std::max(target_samples_ - kTargetStepDown, kMinTargetSamples);
  }
  underruns_seen_ = underruns;
}

// A ratio above 1 makes the device take samples faster, which lowers the depth. If the average
// holds at 6336 against a target of 5760, the wanted ratio is 1.0005, reached in steps of 1.0002,
// 1.0004 and 1.0005.
void PlaybackController::steer_rate(uint64_t mean) {
  const auto depth = static_cast<float>(mean);
  ewma_ = ewma_valid_ ? ewma_ + kDepthAverageWeight * (depth - ewma_) : depth;
  ewma_valid_ = true;
  const auto target = static_cast<float>(target_samples_);
  const float wanted = 1.0F + kRateGain * (ewma_ - target) / target;
  const float step = std::clamp(wanted - rate_, -kMaxRateStep, kMaxRateStep);
  rate_ = std::clamp(rate_ + step, kMinRate, kMaxRate);
  shared_->set_ratio(rate_);
}

void PlaybackController::report(std::chrono::steady_clock::time_point now, size_t queued) {
  // Checked only when a frame is accepted, so nothing is reported while the stream is silent.
  if (now - stats_at_ < kStatsInterval) return;
  stats_at_ = now;
  // Samples count every channel, so 5760 in stereo at 48,000 Hz is 60 ms.
  const double ms_per_sample = 1000.0 / sample_rate_ / channels_;
  const auto ms = [&](uint64_t samples) {
    return fmt::format("{:.0f}", static_cast<double>(samples) * ms_per_sample);
  };
  const uint64_t starved = shared_->starved_frames.load(std::memory_order_relaxed);
  const auto rate_ppm = static_cast<int64_t>((shared_->ratio() - 1.0) * 1'000'000.0);
  log::info(log::kClientAudioOutTarget,
            "audio: playback queue depth -- this is how far behind the video the sound is",
            {{"queued_ms", ms(queued)},
             {"target_ms", ms(target_samples_)},
             {"mean_ms", ms(last_mean_)},
             {"trimmed_samples", trimmed_samples_},
             {"underruns", positive_difference(starved, idle_frames_)},
             {"idle_frames", idle_frames_},
             {"resumes", resumes_},
             {"rate_ppm", rate_ppm}});
}

}  // namespace tavren::client
