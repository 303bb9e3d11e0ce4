#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/decode/sample_ring.hpp"
#include "platform/mutex.hpp"

namespace tavren::media {

// When the last byte of each recent video packet was read off the host's stream, kept until
// the window shows the picture the packet made: the time between is what this viewer adds
// to a frame's latency (queues, decode, upload, draw and swap). Any thread.
class FrameArrivals {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Packets remembered per monitor: enough for every frame queued between read and shown.
  static constexpr size_t kRemembered = 32;
  static constexpr size_t kSamples = 600;
  static constexpr size_t kMonitors = 4;

  void note_read(uint16_t monitor, uint64_t pts_ms, TimePoint at);
  // The picture of `pts_ms` was shown at `at`: one sample when its read is remembered and
  // not yet counted (a picture shown again adds none).
  void note_shown(uint16_t monitor, uint64_t pts_ms, TimePoint at);
  // Read to shown, in microseconds, oldest first.
  std::vector<uint32_t> samples_us() const;

 private:
  struct Read {
    uint64_t pts_ms = 0;
    TimePoint at;
    bool counted = true;  // an empty slot counts as taken
  };

  mutable platform::Mutex mutex_;
  std::array<std::array<Read, kRemembered>, kMonitors> reads_ TAVREN_GUARDED_BY(mutex_){};
  std::array<size_t, kMonitors> next_read_ TAVREN_GUARDED_BY(mutex_){};
  SampleRing<kSamples> samples_ TAVREN_GUARDED_BY(mutex_);
};

}  // namespace tavren::media
