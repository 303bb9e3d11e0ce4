/*
 * Makes audio frames that depend on nothing but a sequence number, and payloads that prove which
 * frame they stand for. A payload carries the number and a checksum; the verifier rebuilds the
 * frame from the number and compares checksums, so the two ends share no state. Generator,
 * checksum and byte order must therefore change together on both sides.
 */
#include "media/audio/synthetic_audio_codec.hpp"

#include <algorithm>

namespace tavren::media {
namespace {

constexpr uint32_t kFnvOffset = 2166136261U;
constexpr uint32_t kFnvPrime = 16777619U;

// FNV-1a order: XOR first, then multiply, wrapping at 32 bits.
void fnv_byte(uint32_t& hash, uint8_t byte) {
  hash ^= byte;
  hash *= kFnvPrime;
}

// Holds at most 8 bytes; with more, the first ones would be shifted out.
uint64_t read_be(std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  for (const uint8_t b : bytes)
    value = (value << 8U) | b;
  return value;
}

void append_be(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

PcmFrame synthetic_audio_frame(uint64_t seq) {
  PcmFrame frame{{}, seq, kSyntheticSampleRate, kSyntheticChannels};
  frame.samples.reserve(kSyntheticSamplesPerChannel * kSyntheticChannels);
  for (uint32_t j = 0; j < kSyntheticSamplesPerChannel; ++j) {
    // Wrapping 32-bit arithmetic, as the host computes it.
    const auto product = static_cast<int32_t>((static_cast<uint32_t>(seq) + j) * 7U);
    // Sequence 0 starts at -2048 and climbs by 7 a sample: j = 585 gives 2047, j = 586 falls back
    // to -2042. A product that wrapped to negative leaves a negative remainder, so the lowest
    // possible value is -6143, which still fits.
    const auto sample = static_cast<int16_t>(product % 4096 - 2048);
    frame.samples.insert(frame.samples.end(), kSyntheticChannels, sample);
  }
  return frame;
}

uint32_t synthetic_audio_checksum(const PcmFrame& frame) {
  uint32_t hash = kFnvOffset;
  for (int i = 7; i >= 0; --i)
    fnv_byte(hash, static_cast<uint8_t>(frame.pts_ms >> (8 * i)));
  for (const int16_t sample : frame.samples) {
    // Taken as unsigned so that the shift brings in no sign bits: -2048 is 0xF800 and is hashed as
    // 0x00, 0xF8.
    const auto bits = static_cast<uint16_t>(sample);
    fnv_byte(hash, static_cast<uint8_t>(bits & 0xFFU));
    fnv_byte(hash, static_cast<uint8_t>(bits >> 8U));
  }
  return hash;
}

std::vector<uint8_t> synthetic_audio_payload(const PcmFrame& frame, uint32_t bits_per_second) {
  // Bits per second / 8 / 50 packets per second: 128000 gives 320 bytes.
  const size_t size = std::max<size_t>(kSyntheticHeaderBytes, bits_per_second / 400);
  const uint32_t checksum = synthetic_audio_checksum(frame);
  std::vector<uint8_t> out;
  out.reserve(size);
  append_be(out, frame.pts_ms, 8);
  append_be(out, checksum, 4);
  out.resize(size, static_cast<uint8_t>(checksum & 0xFFU));
  return out;
}

std::optional<uint64_t> verify_synthetic_audio_payload(std::span<const uint8_t> data) {
  // Must come before the slices below, since a span doesn't check its bounds. Only these 12 bytes
  // are read; the filler is not compared.
  if (data.size() < kSyntheticHeaderBytes) return std::nullopt;
  const uint64_t seq = read_be(data.first(8));
  const auto checksum = static_cast<uint32_t>(read_be(data.subspan(8, 4)));
  if (synthetic_audio_checksum(synthetic_audio_frame(seq)) != checksum) return std::nullopt;
  return seq;
}

}  // namespace tavren::media
