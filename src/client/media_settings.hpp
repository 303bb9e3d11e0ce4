#pragma once

#include <cstdint>

#include "client/audio/playback_rate_settings.hpp"
#include "client/env_overrides.hpp"
#include "media/decode/avcodec_decoder.hpp"

namespace tavren::client {

// The media parts' tunable settings, read once where a command starts a run and handed
// down from there.
struct MediaSettings {
  media::AvcodecSettings decoder;
  bool p2p_media = true;        // media may move to a direct path
  uint64_t capture_frames = 0;  // the capture's burst count; 0 for none
  PlaybackRateTexts playback;   // the window's; a capture plays nothing
};

// TAVREN_H264_FORCE_SOFTWARE (present, whatever its value) and TAVREN_ZEROCOPY.
media::AvcodecSettings read_decoder_settings(const SettingReader& read);

// Those, TAVREN_P2P_MEDIA and TAVREN_CAPTURE_FRAMES: what a capture runs with.
MediaSettings read_media_settings(const SettingReader& read);

// The same with the playback rate settings: what a window's sessions run with.
MediaSettings read_window_media_settings(const SettingReader& read);

}  // namespace tavren::client
