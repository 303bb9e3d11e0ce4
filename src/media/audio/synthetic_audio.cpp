/*
 * Stands in for real audio with computed frames whose payloads can be checked on arrival. The
 * source and encoder produce them through the synthetic codec, and the decoder verifies them
 * without producing sound.
 */
#include "media/audio/synthetic_audio.hpp"

#include <algorithm>
#include <limits>

#include "media/audio/synthetic_audio_codec.hpp"

namespace tavren::media {

PcmFrame SyntheticAudioSource::frame(uint64_t seq) const {
  return synthetic_audio_frame(seq);
}

void SyntheticAudioEncoder::set_bitrate(uint32_t kbps) {
  // The largest rate whose product with 1000 still fits 32 bits, 4294967; a rate of 0 becomes 1000
  // bit/s.
  constexpr uint32_t kMaxKbps = std::numeric_limits<uint32_t>::max() / 1000;
  bits_per_second_ = std::clamp<uint32_t>(kbps, 1, kMaxKbps) * 1000;
}

protocol::AudioPacket SyntheticAudioEncoder::encode(const PcmFrame& frame) {
  return {0,
          frame.pts_ms,
          codec_,
          frame.sample_rate,
          frame.channels,
          synthetic_audio_payload(frame, bits_per_second_)};
}

std::optional<PcmFrame> SyntheticVerifyingDecoder::decode(const protocol::AudioPacket& packet) {
  const auto seq = verify_synthetic_audio_payload(packet.data);
  if (!seq) return std::nullopt;
  // The time is the sequence named in the payload, not the packet's own `seq`.
  return PcmFrame{{}, *seq, packet.sample_rate, packet.channels};
}

}  // namespace tavren::media
