/*
 * Assembles the viewer's audio parts around one volume cell, which goes both to the playback sink
 * and back to the caller.
 */
#include "client/session/live_media_parts.hpp"

#include <memory>

#include "adaptive/audio_tiers.hpp"
#include "client/audio/playback_sink.hpp"
#include "media/audio/opus_audio_decoder.hpp"
#include "media/audio/synthetic_audio.hpp"

namespace tavren::client {

std::pair<media::AudioParts, VolumeCell> build_media_parts(const PlaybackRateTexts& rate) {
  VolumeCell volume = new_volume_cell();
  media::AudioParts parts;
  parts.tiers = adaptive::default_audio_tiers();
  parts.decoder = std::make_unique<media::OpusAudioDecoder>();
  // The sink must get the cell before the return statement moves it out, or it would be built from
  // a moved-from cell.
  parts.sink = std::make_unique<PlaybackSink>(volume, rate);
  parts.source = std::make_unique<media::SyntheticAudioSource>();
  parts.encoder =
      std::make_unique<media::SyntheticAudioEncoder>(128000, protocol::AudioCodec::Opus);
  return {std::move(parts), std::move(volume)};
}

}  // namespace tavren::client
