#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace tavren::client {

inline constexpr uint32_t kDefaultVolumePercent = 100;
inline constexpr uint32_t kMaxVolumePercent = 150;

// The playback volume in percent, written by the window and read by the audio device at
// the start of every buffer.
using VolumeCell = std::shared_ptr<std::atomic<uint32_t>>;

inline VolumeCell new_volume_cell() {
  return std::make_shared<std::atomic<uint32_t>>(kDefaultVolumePercent);
}

}  // namespace tavren::client
