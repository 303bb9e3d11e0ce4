/*
 * Resamples the shared queue into the device's buffer. Each output frame is interpolated between
 * the first two queued frames, with the last frame taken and the third queued one as outer points;
 * then the position advances by the ratio and the frames it passed are taken. Volume and ratio are
 * read once per buffer, and the queue's lock is held until the buffer is full.
 */
#include "client/audio/playback_callback.hpp"

#include <algorithm>

namespace tavren::client {
namespace {

// Gives p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the curve between.
float catmull_rom(float p0, float p1, float p2, float p3, float t) {
  return p1 + 0.5F * t * (p2 - p0) + t * t * (p0 - 2.5F * p1 + 2.0F * p2 - 0.5F * p3) +
         t * t * t * (1.5F * (p1 - p2) + 0.5F * (p3 - p0));
}

}  // namespace

PlaybackCallback::PlaybackCallback(std::shared_ptr<PlaybackShared> shared, uint16_t channels)
    : shared_(std::move(shared)),
      channels_(std::max<size_t>(channels, 1)),
      history_(channels_, 0.0F) {}

void fill_audio_buffer(PlaybackCallback& callback, std::span<float> out) {
  PlaybackShared& shared = *callback.shared_;
  const auto volume = static_cast<float>(shared.volume->load(std::memory_order_relaxed));
  const float ratio = shared.ratio();
  const size_t channels = callback.channels_;
  platform::MutexLock guard(shared.lock);
  SampleRing& queue = shared.queue;

  if (const uint64_t refill_to = shared.refill_to.load(std::memory_order_relaxed); refill_to != 0) {
    // This silence isn't added to starved_frames, so a refill doesn't count as an underrun.
    if (queue.size() < refill_to) {
      std::fill(out.begin(), out.end(), 0.0F);
      return;
    }
    shared.refill_to.store(0, std::memory_order_relaxed);
  }

  for (size_t at = 0; at < out.size(); at += channels) {
    const size_t present = std::min(channels, out.size() - at);
    if (queue.size() < kFramesNeededQueued * channels) {
      shared.starved_frames.fetch_add(1, std::memory_order_relaxed);
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), present, 0.0F);
      continue;
    }
    const auto t = static_cast<float>(callback.frac_);
    for (size_t c = 0; c < present; ++c) {
      const float y = catmull_rom(callback.history_[c], queue[c], queue[channels + c],
                                  queue[2 * channels + c], t);
      // At 150 percent a sample of 32767 comes to about 1.5 and is clamped to 1.
      out[at + c] = std::clamp(y / 32768.0F * volume / 100.0F, -1.0F, 1.0F);
    }
    callback.frac_ += ratio;
    // At ratio 1.0002 this takes one frame per output frame, and a second one about every 5000.
    while (callback.frac_ >= 1.0 && queue.size() >= channels) {
      callback.frac_ -= 1.0;
      for (size_t c = 0; c < channels; ++c)
        callback.history_[c] = queue[c];
      queue.drop_front(channels);
    }
  }
}

}  // namespace tavren::client
