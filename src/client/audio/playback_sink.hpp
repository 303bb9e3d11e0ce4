#pragma once

#include <memory>

#include "client/audio/audio_output.hpp"
#include "client/audio/playback_volume.hpp"
#include "media/audio/audio_sink.hpp"
#include "platform/clock.hpp"

namespace tavren::client {

// The viewer's audio sink: opens the default output at the first frame's format and
// queues every frame; when that open fails the session runs without sound for good.
class PlaybackSink final : public media::AudioSink {
 public:
  explicit PlaybackSink(VolumeCell volume, PlaybackRateTexts rate = {},
                        const platform::Clock& clock = platform::system_clock());

  // Always succeeds: playback trouble is logged here and never ends a session.
  Status play(const media::PcmFrame& frame) override;

  const VolumeCell& volume() const { return volume_; }
  bool gave_up() const { return gave_up_; }
  const AudioOutput* output() const { return output_.get(); }

 private:
  VolumeCell volume_;
  PlaybackRateTexts rate_;
  const platform::Clock& clock_;
  std::unique_ptr<AudioOutput> output_;
  bool gave_up_ = false;
};

}  // namespace tavren::client
