/*
 * Pairs the read time of a packet with the time its picture is shown, matched by monitor and
 * pts_ms, and keeps the difference as a sample. Each monitor has its own ring of reads; one sample
 * ring serves them all.
 */
#include "media/decode/frame_arrivals.hpp"

#include <algorithm>
#include <limits>

namespace tavren::media {

void FrameArrivals::note_read(uint16_t monitor, uint64_t pts_ms, TimePoint at) {
  if (monitor >= kMonitors) return;
  platform::MutexLock lock(mutex_);
  size_t& next = next_read_[monitor];
  reads_[monitor][next] = Read{pts_ms, at, false};
  // After slot 31 comes slot 0, so a 33rd read overwrites the oldest, counted or not.
  next = (next + 1) % kRemembered;
}

void FrameArrivals::note_shown(uint16_t monitor, uint64_t pts_ms, TimePoint at) {
  if (monitor >= kMonitors) return;
  platform::MutexLock lock(mutex_);
  for (Read& read : reads_[monitor]) {
    if (read.counted || read.pts_ms != pts_ms) continue;
    read.counted = true;
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(at - read.at).count();
    // A show time before the read gives 0, and a wait above about 71 minutes stays at the uint32_t
    // maximum rather than wrapping.
    samples_.add(uint32_t(std::clamp<int64_t>(took, 0, std::numeric_limits<uint32_t>::max())));
    return;
  }
}

std::vector<uint32_t> FrameArrivals::samples_us() const {
  platform::MutexLock lock(mutex_);
  return samples_.oldest_first();
}

}  // namespace tavren::media
