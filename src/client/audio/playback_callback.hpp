#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "client/audio/playback_shared.hpp"

namespace tavren::client {

// The device side: its own interpolation state beside the shared cells.
class PlaybackCallback {
 public:
  PlaybackCallback(std::shared_ptr<PlaybackShared> shared, uint16_t channels);

  std::shared_ptr<PlaybackShared> shared() const { return shared_; }

 private:
  friend void fill_audio_buffer(PlaybackCallback&, std::span<float>);

  std::shared_ptr<PlaybackShared> shared_;
  size_t channels_;
  std::vector<float> history_;  // the last frame taken, one value per channel
  double frac_ = 0;             // position between the first and second queued frames
};

// Fills the whole buffer (interleaved floats): silence while refilling or short of frames,
// else the queue read at the shared ratio with Catmull-Rom interpolation, scaled by the
// volume. Allocates nothing; waits only for the queue's lock.
void fill_audio_buffer(PlaybackCallback& callback, std::span<float> out);

}  // namespace tavren::client
