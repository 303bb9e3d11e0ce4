#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavren::adaptive {

// One audio bitrate step. `kbps` is both the bitrate and the rate a measurement must reach
// (after headroom) to choose it; the other two columns travel with the tier unread.
struct AudioTier {
  uint32_t kbps = 0;
  uint32_t second = 0;
  uint32_t third = 0;

  friend bool operator==(const AudioTier&, const AudioTier&) = default;
};

// Lowest first.
std::vector<AudioTier> default_audio_tiers();

struct AudioTierParams {
  uint64_t dwell_ms = 2000;
  float headroom = 0.9F;
  uint32_t confirmations = 2;
};

// What one reading chose.
struct AudioTierChoice {
  size_t index = 0;
  AudioTier tier;
  bool changed = false;
  bool below_lowest = false;
};

class AudioTierState;
AudioTierChoice select_audio_tier(AudioTierState& state, uint32_t measured_kbps, uint64_t now_ms);

// Goes down at once, up one step at a time after enough confirmations and dwell.
class AudioTierState {
 public:
  // The table must not be empty; the start index is clamped to the last one.
  AudioTierState(std::vector<AudioTier> tiers, AudioTierParams params, size_t start_index);

  size_t index() const { return index_; }
  const std::vector<AudioTier>& tiers() const { return tiers_; }

 private:
  friend AudioTierChoice select_audio_tier(AudioTierState&, uint32_t, uint64_t);

  std::vector<AudioTier> tiers_;
  AudioTierParams params_;
  size_t index_ = 0;
  uint64_t last_change_ms_ = 0;
  uint32_t pending_ = 0;
};

AudioTierState new_audio_tier_state(std::vector<AudioTier> tiers, AudioTierParams params,
                                    size_t start_index);

AudioTierChoice select_audio_tier(AudioTierState& state, uint32_t measured_kbps, uint64_t now_ms);

// The entry at `index`, clamped to the last one; the table must not be empty.
AudioTier audio_tier_at(const std::vector<AudioTier>& tiers, size_t index);

}  // namespace tavren::adaptive
