#pragma once

#include <cstddef>
#include <cstdint>

#include "media/audio/audio_decoder.hpp"
#include "media/audio/audio_sink.hpp"
#include "media/audio/jitter_buffer.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

struct AudioReceptionCounters {
  uint64_t decoded = 0;
  uint64_t decode_failures = 0;
};

// The session's audio path: every received packet goes through the jitter buffer; what it
// releases is decoded (a gap concealed) and played. Runs on the session's task alone.
class AudioReception {
 public:
  // The decoder and the sink must outlive this object.
  AudioReception(size_t jitter_depth, AudioDecoder& decoder, AudioSink& sink);

  // One packet from the media stream or a datagram, in arrival order.
  void receive(protocol::AudioPacket packet);
  // At the session's end: plays what is still buffered, without concealing holes.
  void flush();

  const JitterBuffer& jitter() const { return jitter_; }
  const AudioReceptionCounters& counters() const { return counters_; }

 private:
  void play(const PcmFrame& frame);

  JitterBuffer jitter_;
  AudioDecoder& decoder_;
  AudioSink& sink_;
  AudioReceptionCounters counters_;
};

}  // namespace tavren::media
