/*
 * Decodes Opus packets to 16-bit PCM and fills in for missing ones. `open` makes sure that the
 * decoder fits the format and sizes the float buffer, libopus writes into that buffer, and
 * `convert` copies the result into a frame. libopus carries state from packet to packet, so the
 * decoder is kept while the format stays the same and calls must come in playing order.
 * `last_pts_ms_` links the two paths: a covered gap takes its time from the frame before it.
 */
#include "media/audio/opus_audio_decoder.hpp"

#include <opus/opus.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "env/log.hpp"

namespace tavren::media {
namespace {

constexpr uint64_t kFrameMs = 20;

// Counts 0 channels as 1, which keeps the division in `buffer_frames` from dividing by zero.
int channel_count(uint8_t channels) {
  return std::max<int>(channels, 1);
}

int16_t to_s16(float sample) {
  // Full scale 1.0 gives 32768, one more than int16_t holds, and is clamped to 32767; 0.5 gives
  // 16384. The clamp must precede the cast, since converting an out-of-range float is undefined.
  return static_cast<int16_t>(std::clamp(sample * 32768.0F, -32768.0F, 32767.0F));
}

}  // namespace

void OpusAudioDecoder::DecoderCloser::operator()(OpusDecoder* decoder) const {
  opus_decoder_destroy(decoder);
}

bool OpusAudioDecoder::open(uint32_t sample_rate, uint8_t channels) {
  if (!decoder_ || sample_rate != sample_rate_ || channels != channels_) {
    int error = OPUS_OK;
    std::unique_ptr<OpusDecoder, DecoderCloser> made(
        opus_decoder_create(static_cast<opus_int32>(sample_rate), channel_count(channels), &error));
    if (!made || error != OPUS_OK) {
      TAVREN_LOG_ERROR(log::kMediaAudioTarget,
                       fmt::format("opus decoder init failed (({}, {})): {}", sample_rate, channels,
                                   opus_strerror(error)));
      return false;
    }
    // Replaced only after success: a failed creation leaves the old decoder together with its
    // matching format.
    decoder_ = std::move(made);
    sample_rate_ = sample_rate;
    channels_ = channels;
  }
  // A fiftieth of a second is 20 ms: 48000 Hz and 2 channels give 960 x 2 = 1920 values.
  const size_t values =
      sample_rate < 50 ? 0 : static_cast<size_t>(channel_count(channels)) * (sample_rate / 50);
  buffer_.assign(values, 0.0F);
  return true;
}

int OpusAudioDecoder::buffer_frames() const {
  return static_cast<int>(buffer_.size() / static_cast<size_t>(channel_count(channels_)));
}

// `samples_per_channel` must not exceed `buffer_frames()`, or the copy would read past the buffer.
// The decode calls keep to this, as they pass that limit to libopus.
PcmFrame OpusAudioDecoder::convert(int samples_per_channel, uint64_t pts_ms, uint32_t sample_rate,
                                   uint8_t channels) const {
  PcmFrame frame{{}, pts_ms, sample_rate, channels};
  const size_t values =
      static_cast<size_t>(samples_per_channel) * static_cast<size_t>(channel_count(channels));
  frame.samples.resize(values);
  std::transform(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(values),
                 frame.samples.begin(), to_s16);
  return frame;
}

std::optional<PcmFrame> OpusAudioDecoder::decode(const protocol::AudioPacket& packet) {
  // libopus takes an empty payload as a lost packet and would make up sound for it, so it is
  // turned away first.
  if (packet.data.empty()) return std::nullopt;
  if (!open(packet.sample_rate, packet.channels)) return std::nullopt;
  const int decoded = opus_decode_float(decoder_.get(), packet.data.data(),
                                        static_cast<opus_int32>(packet.data.size()), buffer_.data(),
                                        buffer_frames(), 0);
  if (decoded < 0) {
    TAVREN_LOG_WARN(log::kMediaAudioTarget,
                    fmt::format("opus decode failed: {}", opus_strerror(decoded)));
    return std::nullopt;
  }
  last_pts_ms_ = packet.pts_ms;
  return convert(decoded, packet.pts_ms, packet.sample_rate, packet.channels);
}

std::optional<PcmFrame> OpusAudioDecoder::conceal(std::optional<std::span<const uint8_t>> following,
                                                  uint32_t sample_rate, uint8_t channels) {
  // Without an earlier packet there is no decoder state to continue from.
  if (!decoder_) return std::nullopt;
  if (!open(sample_rate, channels)) return std::nullopt;
  const bool recover = following && !following->empty();
  // The final 1 asks for the copy of the previous frame inside `following`, not for that packet's
  // own audio, which is decoded later in its turn. A null payload asks for concealment. In both
  // cases the frame count tells libopus how much audio is missing.
  const int decoded =
      recover ? opus_decode_float(decoder_.get(), following->data(),
                                  static_cast<opus_int32>(following->size()), buffer_.data(),
                                  buffer_frames(), 1)
              : opus_decode_float(decoder_.get(), nullptr, 0, buffer_.data(), buffer_frames(), 0);
  if (decoded < 0) {
    TAVREN_LOG_DEBUG(log::kMediaAudioTarget,
                     fmt::format("opus concealment failed: {}", opus_strerror(decoded)));
    return std::nullopt;
  }
  // A missing packet brings no time of its own, so 20 ms is added, stopping at the maximum instead
  // of wrapping. Storing the result lets gaps in a row advance: after 80 come 100, 120 and 140.
  const uint64_t pts = last_pts_ms_ > std::numeric_limits<uint64_t>::max() - kFrameMs
                           ? std::numeric_limits<uint64_t>::max()
                           : last_pts_ms_ + kFrameMs;
  last_pts_ms_ = pts;
  return convert(decoded, pts, sample_rate, channels);
}

}  // namespace tavren::media
