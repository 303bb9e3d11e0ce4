#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "media/audio/pcm_frame.hpp"

// The test codec the capture run sends and checks: each packet names the frame it stands
// for and carries that frame's checksum, padded to the bitrate's packet size.
namespace tavren::media {

inline constexpr uint32_t kSyntheticSamplesPerChannel = 960;
inline constexpr uint32_t kSyntheticSampleRate = 48000;
inline constexpr uint8_t kSyntheticChannels = 2;
inline constexpr size_t kSyntheticHeaderBytes = 12;

// The frame for sequence `seq`: a sawtooth, the same on both channels, `pts_ms` = seq.
PcmFrame synthetic_audio_frame(uint64_t seq);

// FNV-1a 32 over `pts_ms` (8 bytes big-endian), then each sample (2 bytes little-endian).
uint32_t synthetic_audio_checksum(const PcmFrame& frame);

// max(12, bitrate / 400) bytes: sequence, checksum, then filler.
std::vector<uint8_t> synthetic_audio_payload(const PcmFrame& frame, uint32_t bits_per_second);

// The sequence a payload names when its checksum matches that sequence's frame.
std::optional<uint64_t> verify_synthetic_audio_payload(std::span<const uint8_t> data);

}  // namespace tavren::media
