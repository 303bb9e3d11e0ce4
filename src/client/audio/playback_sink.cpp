/*
 * Opens the output when the first frame arrives and passes frames on to it. That frame sets either
 * output_ or gave_up_, and neither is reset here, so opening is tried once.
 */
#include "client/audio/playback_sink.hpp"

#include "env/log.hpp"

namespace tavren::client {

PlaybackSink::PlaybackSink(VolumeCell volume, PlaybackRateTexts rate, const platform::Clock& clock)
    : volume_(std::move(volume)), rate_(std::move(rate)), clock_(clock) {}

Status PlaybackSink::play(const media::PcmFrame& frame) {
  if (!output_ && !gave_up_) {
    auto opened = open_audio_output(frame.sample_rate, frame.channels, volume_, rate_, clock_);
    if (!opened.ok()) {
      log::warn(log::kClientAudioOutTarget,
                "audio: playback unavailable, running video-only: " + opened.error().full());
      gave_up_ = true;
      return {};
    }
    output_ = std::move(*opened);
  }
  // Later frames of another format are dropped by the controller; the output isn't reopened.
  if (output_) output_->queue_audio_frame(frame);
  return {};
}

}  // namespace tavren::client
