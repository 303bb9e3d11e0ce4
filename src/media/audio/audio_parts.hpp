#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "adaptive/audio_tiers.hpp"
#include "media/audio/audio_decoder.hpp"
#include "media/audio/audio_sink.hpp"
#include "media/audio/pcm_frame.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

struct AudioFormat {
  uint32_t sample_rate = 0;
  uint8_t channels = 0;
};

// Client audio towards the host.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual AudioFormat format() const = 0;
  virtual PcmFrame frame(uint64_t seq) const = 0;
};

class AudioEncoder {
 public:
  virtual ~AudioEncoder() = default;
  // Stores max(1, kbps) x 1000 bit/s.
  virtual void set_bitrate(uint32_t kbps) = 0;
  virtual protocol::AudioPacket encode(const PcmFrame& frame) = 0;
};

// What the viewer hands a media session for its audio. A `send_interval` of 0 means no
// client audio is ever sent.
struct AudioParts {
  std::vector<adaptive::AudioTier> tiers;
  std::unique_ptr<AudioDecoder> decoder;
  std::unique_ptr<AudioSink> sink;
  std::unique_ptr<AudioSource> source;
  std::unique_ptr<AudioEncoder> encoder;
  uint64_t send_interval = 0;
};

}  // namespace tavren::media
