#pragma once

#include "media/audio/pcm_frame.hpp"
#include "platform/error.hpp"

namespace tavren::media {

// Where the session hands each decoded frame; the frame is only borrowed.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual Status play(const PcmFrame& frame) = 0;
};

}  // namespace tavren::media
