#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "client/audio/playback_callback.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// SDL's audio subsystem for as long as an output needs it.
class SdlAudioSubsystem {
 public:
  // Fails when no audio driver can start: there is no output device to play on.
  static Result<std::unique_ptr<SdlAudioSubsystem>> start();
  ~SdlAudioSubsystem();
  SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
  SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;

 private:
  SdlAudioSubsystem() = default;
};

// The default output device, playing 32-bit float samples through `fill_audio_buffer`
// with about 10 ms device buffers. Its removal is logged as a stream error.
class SdlAudioDevice {
 public:
  // `callback` must outlive the device.
  static Result<std::unique_ptr<SdlAudioDevice>> open(uint32_t sample_rate, uint16_t channels,
                                                      PlaybackCallback& callback);
  ~SdlAudioDevice();
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  Status start();
  SDL_AudioDeviceID id() const { return id_; }

 private:
  explicit SdlAudioDevice(SDL_AudioDeviceID id) : id_(id) {}
  static int watch_removal(void* device, SDL_Event* event);

  SDL_AudioDeviceID id_;
  bool watching_ = false;
};

}  // namespace tavren::client
