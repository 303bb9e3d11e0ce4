#pragma once

#include <utility>

#include "client/audio/playback_rate_settings.hpp"
#include "client/audio/playback_volume.hpp"
#include "media/audio/audio_parts.hpp"

namespace tavren::client {

// The live viewer's audio: the default tiers, the Opus decoder, playback at a fresh volume
// of 100 %, steered as the rate settings say, the synthetic source and test encoder
// (128 kbit/s, labelled Opus). The volume comes back beside the parts so the window can
// turn it.
std::pair<media::AudioParts, VolumeCell> build_media_parts(const PlaybackRateTexts& rate);

}  // namespace tavren::client
