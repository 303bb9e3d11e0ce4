#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

#include "client/audio/playback_volume.hpp"
#include "client/audio/sample_ring.hpp"
#include "platform/mutex.hpp"

namespace tavren::client {

inline constexpr size_t kQueueCapacitySamples = 48'000;
inline constexpr uint64_t kInitialTargetSamples = 5760;
// The device plays silence while fewer frames than this are queued.
inline constexpr size_t kFramesNeededQueued = 3;

// What the session side and the device callback share. The queue is the only thing both
// change under the lock; the rest are single-word cells.
struct PlaybackShared {
  PlaybackShared(VolumeCell volume_cell, float initial_ratio)
      : volume(std::move(volume_cell)), ratio_bits(std::bit_cast<uint32_t>(initial_ratio)) {}

  float ratio() const { return std::bit_cast<float>(ratio_bits.load(std::memory_order_relaxed)); }
  void set_ratio(float value) {
    ratio_bits.store(std::bit_cast<uint32_t>(value), std::memory_order_relaxed);
  }

  // Samples ever taken from the queue by the device or dropped from it.
  uint64_t removed_samples() const {
    platform::MutexLock guard(lock);
    return queue.removed_total();
  }

  mutable platform::Mutex lock;
  SampleRing queue TAVREN_GUARDED_BY(lock){kQueueCapacitySamples};
  VolumeCell volume;
  std::atomic<uint32_t> ratio_bits;
  // Output frames filled with silence because the queue ran short.
  std::atomic<uint64_t> starved_frames{0};
  // While non-zero the device stays silent until the queue holds this many samples.
  std::atomic<uint64_t> refill_to{kInitialTargetSamples};
};

}  // namespace tavren::client
