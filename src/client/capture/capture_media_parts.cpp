/*
 * Builds the audio side of a capture run from synthetic parts and a sink that only tallies frames
 * and opens no sound device.
 */
#include "client/capture/capture_media_parts.hpp"

#include <memory>

#include "adaptive/audio_tiers.hpp"
#include "media/audio/synthetic_audio.hpp"

namespace tavren::client {

Status CountingAudioSink::play(const media::PcmFrame& frame) {
  // Both atomics are relaxed, so a reader may see the new count beside the previous timestamp.
  frames_.fetch_add(1, std::memory_order_relaxed);
  last_pts_ms_.store(frame.pts_ms, std::memory_order_relaxed);
  return success();
}

media::AudioParts build_capture_media_parts() {
  media::AudioParts parts;
  parts.tiers = adaptive::default_audio_tiers();
  parts.decoder = std::make_unique<media::SyntheticVerifyingDecoder>();
  parts.sink = std::make_unique<CountingAudioSink>();
  parts.source = std::make_unique<media::SyntheticAudioSource>();
  parts.encoder =
      std::make_unique<media::SyntheticAudioEncoder>(128000, protocol::AudioCodec::Opus);
  return parts;
}

}  // namespace tavren::client
