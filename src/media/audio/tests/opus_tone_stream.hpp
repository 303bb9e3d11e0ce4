#pragma once

#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "media/audio/pcm_frame.hpp"
#include "protocol/media/media_records.hpp"

// A known signal encoded with libopus the way the host sends it: 20 ms frames at 48 kHz
// stereo with in-band FEC. Each frame holds one tone, a different one from its
// neighbours, so a recovered frame (its own tone) tells itself from a concealed one
// (which carries on the tone before it).
namespace tavren::media::testing {

inline constexpr uint32_t kToneRate = 48000;
inline constexpr uint8_t kToneChannels = 2;
inline constexpr size_t kToneFrameSamples = 960;  // per channel
inline constexpr double kToneAmplitude = 0.3;

inline double tone_hz(uint64_t frame) {
  static constexpr double kTones[] = {400, 1000, 1800, 600, 1400};
  return kTones[frame % 5];
}

struct OpusEncoderDeleter {
  void operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
};

struct ToneStream {
  std::vector<protocol::AudioPacket> packets;  // seq = frame number, pts = 20 ms each
  int lookahead = 0;                           // decoded sample n shows source sample n - this
};

inline ToneStream encode_tone_stream(size_t frames) {
  int error = OPUS_OK;
  std::unique_ptr<OpusEncoder, OpusEncoderDeleter> encoder(
      opus_encoder_create(kToneRate, kToneChannels, OPUS_APPLICATION_VOIP, &error));
  if (error != OPUS_OK) throw std::runtime_error("opus encoder");
  opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(48000));
  opus_encoder_ctl(encoder.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
  opus_encoder_ctl(encoder.get(), OPUS_SET_INBAND_FEC(1));
  opus_encoder_ctl(encoder.get(), OPUS_SET_PACKET_LOSS_PERC(30));
  ToneStream stream;
  opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&stream.lookahead));
  double phase = 0;
  std::vector<float> pcm(kToneFrameSamples * kToneChannels);
  std::vector<uint8_t> out(4000);
  for (uint64_t k = 0; k < frames; ++k) {
    const double step = 2 * std::numbers::pi * tone_hz(k) / kToneRate;
    for (size_t i = 0; i < kToneFrameSamples; ++i) {
      const auto v = static_cast<float>(kToneAmplitude * std::sin(phase));
      phase += step;
      pcm[2 * i] = v;
      pcm[2 * i + 1] = v;
    }
    const int size = opus_encode_float(encoder.get(), pcm.data(), kToneFrameSamples, out.data(),
                                       static_cast<opus_int32>(out.size()));
    if (size < 0) throw std::runtime_error("opus encode");
    stream.packets.push_back({k, k * 20, protocol::AudioCodec::Opus, kToneRate, kToneChannels,
                              std::vector<uint8_t>(out.begin(), out.begin() + size)});
  }
  return stream;
}

// Power of one channel at `hz` over [begin, end) frames (Goertzel).
inline double tone_power(std::span<const int16_t> interleaved, uint8_t channels, size_t begin,
                         size_t end, double hz) {
  const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / kToneRate);
  double s1 = 0;
  double s2 = 0;
  for (size_t i = begin; i < end; ++i) {
    const double s = interleaved[i * channels] / 32768.0 + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// Whether decoded frame number `k` carries its own tone rather than the one before it:
// measured after the decoder's delay, where only frame k's source is heard.
inline bool carries_own_tone(const PcmFrame& frame, uint64_t k, int lookahead) {
  const auto begin = static_cast<size_t>(lookahead) + 100;
  const double own =
      tone_power(frame.samples, frame.channels, begin, kToneFrameSamples, tone_hz(k));
  const double previous = tone_power(frame.samples, frame.channels, begin, kToneFrameSamples,
                                     tone_hz(k + 4));  // tone_hz(k - 1) without wrapping below 0
  return own > 4 * previous;
}

// Looser than `carries_own_tone`, for frames next to a loss: the decoder takes a frame to
// settle after one, so a recovered frame, or the first decoded after a recovery or a
// resync, can be weak or still hold some of the tone before it. True when the own tone
// is at least a twentieth of a clean frame's power and stronger than the tone before;
// concealment never passes, as it carries on or fades out the tone before.
inline bool hears_own_tone(const PcmFrame& frame, uint64_t k, int lookahead) {
  const auto begin = static_cast<size_t>(lookahead) + 100;
  const double own =
      tone_power(frame.samples, frame.channels, begin, kToneFrameSamples, tone_hz(k));
  const double previous =
      tone_power(frame.samples, frame.channels, begin, kToneFrameSamples, tone_hz(k + 4));
  const double clean =
      std::pow(kToneAmplitude * static_cast<double>(kToneFrameSamples - begin) / 2, 2);
  return own > clean / 20 && own > previous;
}

// What the datagram path delivers, one datagram at a time: each carries the packet sent
// before its own, then its own; `lost` datagrams never arrive, and the rest arrive with
// neighbours swapped now and then (a datagram moves at most one place).
inline std::vector<std::vector<protocol::AudioPacket>> datagram_arrivals(
    const std::vector<protocol::AudioPacket>& packets, const std::set<size_t>& lost,
    std::mt19937& random) {
  std::vector<size_t> order;
  for (size_t k = 0; k < packets.size(); ++k) {
    if (!lost.contains(k)) order.push_back(k);
  }
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    if (random() % 5 == 0) {
      std::swap(order[i], order[i + 1]);
      ++i;
    }
  }
  std::vector<std::vector<protocol::AudioPacket>> datagrams;
  for (const size_t k : order) {
    datagrams.emplace_back();
    if (k > 0) datagrams.back().push_back(packets[k - 1]);
    datagrams.back().push_back(packets[k]);
  }
  return datagrams;
}

}  // namespace tavren::media::testing
