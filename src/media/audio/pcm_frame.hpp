#pragma once

#include <cstdint>
#include <vector>

namespace tavren::media {

// Decoded audio: signed 16-bit samples interleaved by channel.
struct PcmFrame {
  std::vector<int16_t> samples;
  uint64_t pts_ms = 0;
  uint32_t sample_rate = 0;
  uint8_t channels = 0;

  friend bool operator==(const PcmFrame&, const PcmFrame&) = default;
};

}  // namespace tavren::media
