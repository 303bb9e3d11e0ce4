/*
 * Builds a playing output in dependency order: the SDL subsystem, the cells shared by the queueing
 * side and the device callback, then the device, which is started last. A failing step returns
 * early, and the destructors of what exists by then undo the earlier steps.
 */
#include "client/audio/audio_output.hpp"

#include <fmt/format.h>

#include "client/audio/native/sdl_audio_device.hpp"
#include "client/audio/playback_rate_settings.hpp"
#include "env/log.hpp"

namespace tavren::client {

AudioOutput::AudioOutput(std::shared_ptr<PlaybackShared> shared, PlaybackController controller,
                         std::unique_ptr<PlaybackCallback> callback)
    : shared_(std::move(shared)),
      controller_(std::move(controller)),
      callback_(std::move(callback)) {}

// Defined here because the header only forward-declares the two SDL types, and unique_ptr needs
// them complete to delete them.
AudioOutput::~AudioOutput() = default;

// Needs an output that open_audio_output returned: the constructor leaves device_ null.
uint32_t AudioOutput::device_id() const {
  return device_->id();
}

Result<std::unique_ptr<AudioOutput>> open_audio_output(uint32_t sample_rate, uint8_t channels,
                                                       VolumeCell volume,
                                                       const PlaybackRateTexts& rate,
                                                       const platform::Clock& clock) {
  TAVREN_ASSIGN_OR_RETURN(auto subsystem, SdlAudioSubsystem::start());
  const PlaybackRateSettings settings = playback_rate_settings(rate);
  // A pinned ratio is stored once here; the controller doesn't overwrite it.
  auto shared =
      std::make_shared<PlaybackShared>(std::move(volume), settings.pinned_ratio.value_or(1.0F));
  auto callback = std::make_unique<PlaybackCallback>(shared, channels);
  auto output = std::make_unique<AudioOutput>(
      shared, PlaybackController(shared, sample_rate, channels, settings, clock),
      std::move(callback));
  // Handed over before the device opens, so a failed open still shuts the subsystem down.
  output->subsystem_ = std::move(subsystem);

  TAVREN_ASSIGN_OR_RETURN(
      output->device_, SdlAudioDevice::open(sample_rate, channels, *output->callback_),
      Folded{fmt::format("opening the default audio output at {}Hz/{}ch failed", sample_rate,
                         channels),
             " (playback disabled for this session — see audio_out's doc comment on why this "
             "doesn't fall back to resampling)"});
  TAVREN_RETURN_IF_ERROR(output->device_->start(), "starting audio playback failed");
  log::info(log::kClientAudioOutTarget, "audio: playback started on the default output device",
            {{"sample_rate", sample_rate}, {"channels", channels}});
  return output;
}

}  // namespace tavren::client
