#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "media/audio/audio_decoder.hpp"

struct OpusDecoder;

namespace tavren::media {

// Opus through libopus, 20 ms at a time. Made at the first packet's format and made again
// whenever a packet brings another one; a gap is recovered from the following packet's
// in-band FEC when it is at hand, else concealed.
class OpusAudioDecoder final : public AudioDecoder {
 public:
  std::optional<PcmFrame> decode(const protocol::AudioPacket& packet) override;
  std::optional<PcmFrame> conceal(std::optional<std::span<const uint8_t>> following,
                                  uint32_t sample_rate, uint8_t channels) override;

  struct DecoderCloser {
    void operator()(OpusDecoder* decoder) const;
  };

 private:
  // Whether a decoder for this format is ready.
  bool open(uint32_t sample_rate, uint8_t channels);
  PcmFrame convert(int samples_per_channel, uint64_t pts_ms, uint32_t sample_rate,
                   uint8_t channels) const;
  int buffer_frames() const;

  std::unique_ptr<OpusDecoder, DecoderCloser> decoder_;
  uint32_t sample_rate_ = 0;
  uint8_t channels_ = 0;
  std::vector<float> buffer_;  // 20 ms; keeps its allocation between packets
  uint64_t last_pts_ms_ = 0;
};

}  // namespace tavren::media
