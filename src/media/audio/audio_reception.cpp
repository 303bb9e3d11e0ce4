/*
 * Drives received audio from arrival to playback: each packet goes into the jitter buffer, which
 * is then popped until it has nothing to give. A popped packet is decoded, a gap is handed to the
 * decoder to cover, and a resulting frame goes to the sink. `flush` bypasses the popping and takes
 * what is left in sequence order.
 */
#include "media/audio/audio_reception.hpp"

#include <optional>
#include <span>
#include <utility>

#include "env/log.hpp"

namespace tavren::media {

AudioReception::AudioReception(size_t jitter_depth, AudioDecoder& decoder, AudioSink& sink)
    : jitter_(new_jitter_buffer(jitter_depth)), decoder_(decoder), sink_(sink) {}

void AudioReception::play(const PcmFrame& frame) {
  if (const Status played = sink_.play(frame); !played.ok()) {
    TAVREN_LOG_DEBUG(log::kMediaPipelineTarget, "audio playback: " + played.error().full());
  }
}

void AudioReception::receive(protocol::AudioPacket packet) {
  push_jitter(jitter_, std::move(packet));
  for (;;) {
    // One arrival can release several items, such as a gap and then the packet behind it.
    JitterOutput out = pop_jitter(jitter_);
    if (std::holds_alternative<JitterNothing>(out)) return;
    std::optional<PcmFrame> frame;
    if (auto* ready = std::get_if<JitterPacket>(&out)) {
      frame = decoder_.decode(ready->packet);
      ++(frame ? counters_.decoded : counters_.decode_failures);
    } else {
      const auto& gap = std::get<JitterGap>(out);
      std::optional<std::span<const uint8_t>> following;
      // The span points into the copy held by `out`, which lives until the end of this pass.
      if (gap.following) following = std::span<const uint8_t>(gap.following->data);
      frame = decoder_.conceal(following, gap.sample_rate, gap.channels);
    }
    if (frame) play(*frame);
  }
}

void AudioReception::flush() {
  for (const auto& packet : drain_jitter(jitter_)) {
    if (auto frame = decoder_.decode(packet)) {
      ++counters_.decoded;
      // The session is ending: a refusal has nobody left to tell.
      (void)sink_.play(*frame);
    }
  }
}

}  // namespace tavren::media
