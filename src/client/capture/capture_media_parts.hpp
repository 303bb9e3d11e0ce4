#pragma once

#include <atomic>
#include <cstdint>

#include "media/audio/audio_parts.hpp"

namespace tavren::client {

// The capture's audio sink: it plays nothing and counts what it was handed.
class CountingAudioSink final : public media::AudioSink {
 public:
  Status play(const media::PcmFrame& frame) override;
  uint64_t frames() const { return frames_.load(std::memory_order_relaxed); }
  uint64_t last_pts_ms() const { return last_pts_ms_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> last_pts_ms_{0};
};

// The capture run's audio: the default tiers, the synthetic source and test encoder (128
// kbit/s, labelled Opus), the checking decoder and the counting sink.
media::AudioParts build_capture_media_parts();

}  // namespace tavren::client
