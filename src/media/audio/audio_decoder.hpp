#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "media/audio/pcm_frame.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

// Turns packets into PCM, and covers a missing packet: from the following packet's
// redundancy when it is at hand, else by concealment.
class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  virtual std::optional<PcmFrame> decode(const protocol::AudioPacket& packet) = 0;
  virtual std::optional<PcmFrame> conceal(std::optional<std::span<const uint8_t>> following,
                                          uint32_t sample_rate, uint8_t channels) = 0;
};

}  // namespace tavren::media
