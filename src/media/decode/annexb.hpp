#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavren::media {

// The NAL units of Annex-B data, each without its start code. Data before the first
// start code belongs to no unit; empty units are skipped.
std::vector<std::span<const uint8_t>> split_annexb(std::span<const uint8_t> data);

struct HevcParameterSets {
  std::optional<std::span<const uint8_t>> vps;
  std::optional<std::span<const uint8_t>> sps;
  std::optional<std::span<const uint8_t>> pps;
};

// The first unit of at least 2 bytes of each parameter-set type.
HevcParameterSets hevc_parameter_sets(std::span<const std::span<const uint8_t>> units);

// Whether the units' SPS announces the Main 10 profile (general_profile_idc 2).
bool hevc_is_main10(std::span<const std::span<const uint8_t>> units);

struct H264SpsHeader {
  uint8_t profile_idc = 0;
  uint8_t level_idc = 0;
};

// The profile and level of the first H.264 SPS in `data`; nothing when no SPS start code
// has its three header bytes inside the data.
std::optional<H264SpsHeader> find_h264_sps(std::span<const uint8_t> data);

std::string_view h264_profile_name(uint8_t profile_idc);

}  // namespace tavren::media
