/*
 * Connects SDL's callback-driven output to fill_audio_buffer. The subsystem must be up before a
 * device opens and stay up until it closes. A device opens paused; start() lets SDL begin calling
 * fill_from_sdl, and an event watch logs the device's removal.
 */
#include "client/audio/native/sdl_audio_device.hpp"

#include <algorithm>
#include <string>

#include "env/log.hpp"

namespace tavren::client {
namespace {

std::string sdl_error() {
  const char* text = SDL_GetError();
  return text != nullptr && *text != '\0' ? text : "unknown SDL error";
}

// SDL gives the length in bytes: 3840 bytes are 960 floats, or 480 stereo frames. The cast relies
// on the float format requested in open().
void SDLCALL fill_from_sdl(void* userdata, Uint8* stream, int len) {
  auto* callback = static_cast<PlaybackCallback*>(userdata);
  fill_audio_buffer(*callback,
                    {reinterpret_cast<float*>(stream), static_cast<size_t>(len) / sizeof(float)});
}

}  // namespace

Result<std::unique_ptr<SdlAudioSubsystem>> SdlAudioSubsystem::start() {
  // Events are needed as well, because the removal notice arrives as an SDL event.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) {
    return Error(sdl_error()).context("no default audio output device");
  }
  return std::unique_ptr<SdlAudioSubsystem>(new SdlAudioSubsystem());
}

SdlAudioSubsystem::~SdlAudioSubsystem() {
  SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
}

Result<std::unique_ptr<SdlAudioDevice>> SdlAudioDevice::open(uint32_t sample_rate,
                                                             uint16_t channels,
                                                             PlaybackCallback& callback) {
  // These limits also keep the narrowing casts below in range: 384,000 / 100 is 3840, which fits a
  // Uint16.
  if (sample_rate == 0 || sample_rate > 384'000 || channels == 0 || channels > 8) {
    return Error("the device takes 1 to 8 channels at up to 384000 Hz");
  }
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(sample_rate);
  wanted.format = AUDIO_F32SYS;
  wanted.channels = static_cast<Uint8>(channels);
  // Counted in frames: 480 at 48,000 Hz. The floor of 64 applies below 6400 Hz.
  wanted.samples = static_cast<Uint16>(std::max<uint32_t>(sample_rate / 100, 64));
  wanted.callback = fill_from_sdl;
  wanted.userdata = &callback;
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts to whatever the hardware takes.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (id == 0) return Error(sdl_error());
  std::unique_ptr<SdlAudioDevice> device(new SdlAudioDevice(id));
  // The watch keeps a raw pointer, which stays valid because moving the unique_ptr doesn't move
  // the device.
  SDL_AddEventWatch(watch_removal, device.get());
  device->watching_ = true;
  return device;
}

Status SdlAudioDevice::start() {
  SDL_PauseAudioDevice(id_, 0);
  // Unpausing returns no result, so the status tells whether the device really plays.
  if (SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_PLAYING) return Error(sdl_error());
  return {};
}

SdlAudioDevice::~SdlAudioDevice() {
  // Removed first, so that no event reaches the watch with a destroyed device.
  if (watching_) SDL_DelEventWatch(watch_removal, this);
  // Returns once the device thread has stopped calling back.
  SDL_CloseAudioDevice(id_);
}

int SdlAudioDevice::watch_removal(void* device, SDL_Event* event) {
  const auto* self = static_cast<const SdlAudioDevice*>(device);
  if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 &&
      event->adevice.which == self->id_) {
    log::warn(log::kClientAudioOutTarget,
              "audio output stream error: the audio output device was removed");
  }
  // SDL ignores what an event watch returns.
  return 0;
}

}  // namespace tavren::client
