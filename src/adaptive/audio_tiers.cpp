/*
 * Picks an audio bitrate tier from a run of throughput readings. Each reading is scaled by the
 * headroom, matched to a candidate tier and compared with the tier held in the state, which falls
 * straight to a lower candidate but climbs by single steps. The state carries the count of higher
 * readings and the time of the last change from one call to the next.
 */
#include "adaptive/audio_tiers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace tavren::adaptive {
namespace {

void require_tiers(const std::vector<AudioTier>& tiers) {
  // A controller without tiers has nothing to choose from: a programming fault.
  if (tiers.empty()) std::abort();
}

// Zero, negative and NaN values all fail the first test and give 0; from 2^32 up the cast would be
// undefined, so the result is capped.
uint32_t saturating_u32(float value) {
  if (!(value > 0.0F)) return 0;
  if (value >= 4294967296.0F) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

size_t candidate_index(const std::vector<AudioTier>& tiers, uint32_t scaled) {
  size_t candidate = 0;
  for (size_t i = 0; i < tiers.size(); ++i) {
    if (tiers[i].kbps <= scaled) candidate = i;
  }
  return candidate;
}

}  // namespace

std::vector<AudioTier> default_audio_tiers() {
  return {{12, 1000, 1}, {16, 1000, 1}, {24, 3000, 1}, {32, 3000, 1}};
}

AudioTierState::AudioTierState(std::vector<AudioTier> tiers, AudioTierParams params,
                               size_t start_index)
    : tiers_(std::move(tiers)), params_(params) {
  require_tiers(tiers_);
  index_ = std::min(start_index, tiers_.size() - 1);
}

AudioTierState new_audio_tier_state(std::vector<AudioTier> tiers, AudioTierParams params,
                                    size_t start_index) {
  return AudioTierState(std::move(tiers), params, start_index);
}

AudioTierChoice select_audio_tier(AudioTierState& state, uint32_t measured_kbps, uint64_t now_ms) {
  const auto& tiers = state.tiers_;
  const uint32_t scaled =
      saturating_u32(static_cast<float>(measured_kbps) * state.params_.headroom);
  const bool below_lowest = scaled < tiers.front().kbps;
  const size_t candidate = below_lowest ? 0 : candidate_index(tiers, scaled);
  const size_t before = state.index_;

  if (candidate < before) {
    state.index_ = candidate;
    state.pending_ = 0;
    state.last_change_ms_ = now_ms;
  } else if (candidate > before) {
    if (state.pending_ < std::numeric_limits<uint32_t>::max()) ++state.pending_;
    // A clock behind the last change counts as no time passed; the unsigned difference would
    // otherwise wrap and satisfy the dwell.
    const uint64_t since = now_ms >= state.last_change_ms_ ? now_ms - state.last_change_ms_ : 0;
    if (since >= state.params_.dwell_ms && state.pending_ >= state.params_.confirmations) {
      state.index_ = before + 1;
      state.pending_ = 0;
      state.last_change_ms_ = now_ms;
    }
  }
  return {state.index_, tiers[state.index_], state.index_ != before, below_lowest};
}

AudioTier audio_tier_at(const std::vector<AudioTier>& tiers, size_t index) {
  require_tiers(tiers);
  return tiers[std::min(index, tiers.size() - 1)];
}

}  // namespace tavren::adaptive
