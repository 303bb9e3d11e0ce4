#pragma once

#include <cstdint>
#include <memory>

#include "client/audio/playback_callback.hpp"
#include "client/audio/playback_controller.hpp"
#include "client/audio/playback_volume.hpp"
#include "media/audio/pcm_frame.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"

namespace tavren::client {

class SdlAudioSubsystem;
class SdlAudioDevice;

// The playing stream on the default output device with its controller. Dropping it stops
// and closes the stream.
class AudioOutput {
 public:
  AudioOutput(std::shared_ptr<PlaybackShared> shared, PlaybackController controller,
              std::unique_ptr<PlaybackCallback> callback);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  void queue_audio_frame(const media::PcmFrame& frame) { controller_.queue_audio_frame(frame); }

  const PlaybackController& controller() const { return controller_; }
  const PlaybackShared& shared() const { return *shared_; }
  // SDL's number for the output device.
  uint32_t device_id() const;

 private:
  friend Result<std::unique_ptr<AudioOutput>> open_audio_output(uint32_t, uint8_t, VolumeCell,
                                                                const PlaybackRateTexts&,
                                                                const platform::Clock&);

  std::shared_ptr<PlaybackShared> shared_;
  PlaybackController controller_;
  std::unique_ptr<PlaybackCallback> callback_;
  // Declared last so that the device stops before what its callback reads goes away.
  std::unique_ptr<SdlAudioSubsystem> subsystem_;
  std::unique_ptr<SdlAudioDevice> device_;
};

// Opens the default output at this rate and channel count and starts playing (silence
// until the first frames are queued), with the rate settings the program read.
Result<std::unique_ptr<AudioOutput>> open_audio_output(
    uint32_t sample_rate, uint8_t channels, VolumeCell volume, const PlaybackRateTexts& rate = {},
    const platform::Clock& clock = platform::system_clock());

}  // namespace tavren::client
