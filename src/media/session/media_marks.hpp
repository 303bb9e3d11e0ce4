#pragma once

// Cells the stream readers, the datagram receive tasks and the session share.

#include <atomic>
#include <cstdint>

namespace tavren::media {

// The newest video pts any media stream delivered; it never goes down.
struct StreamPtsMark {
  std::atomic<uint64_t> pts_ms{0};

  void raise(uint64_t pts) {
    uint64_t held = pts_ms.load(std::memory_order_relaxed);
    while (pts > held && !pts_ms.compare_exchange_weak(held, pts, std::memory_order_relaxed)) {
    }
  }
};

// Messages one media stream delivered.
using StreamMessageCount = std::atomic<uint64_t>;

}  // namespace tavren::media
