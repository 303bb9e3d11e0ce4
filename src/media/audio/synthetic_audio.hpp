#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "media/audio/audio_decoder.hpp"
#include "media/audio/audio_parts.hpp"

namespace tavren::media {

// 960 samples a channel at 48000 Hz, 2 channels.
class SyntheticAudioSource final : public AudioSource {
 public:
  AudioFormat format() const override { return {48000, 2}; }
  PcmFrame frame(uint64_t seq) const override;
};

// Packets of the synthetic codec, labelled with `codec`.
class SyntheticAudioEncoder final : public AudioEncoder {
 public:
  explicit SyntheticAudioEncoder(uint32_t bits_per_second = 128000,
                                 protocol::AudioCodec codec = protocol::AudioCodec::Opus)
      : bits_per_second_(bits_per_second), codec_(codec) {}

  void set_bitrate(uint32_t kbps) override;
  protocol::AudioPacket encode(const PcmFrame& frame) override;
  uint32_t bits_per_second() const { return bits_per_second_; }

 private:
  uint32_t bits_per_second_;
  protocol::AudioCodec codec_;
};

// Checks synthetic packets: a packet that matches its frame gives an empty frame carrying
// its sequence number; nothing is ever concealed.
class SyntheticVerifyingDecoder final : public AudioDecoder {
 public:
  std::optional<PcmFrame> decode(const protocol::AudioPacket& packet) override;
  std::optional<PcmFrame> conceal(std::optional<std::span<const uint8_t>>, uint32_t,
                                  uint8_t) override {
    return std::nullopt;
  }
};

}  // namespace tavren::media
