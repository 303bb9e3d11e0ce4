/*
 * Finds the NAL units in Annex-B data and reads a few header fields of H.264 and HEVC parameter
 * sets. split_annexb cuts the data at the positions start_codes reports, and the HEVC functions
 * work on the resulting units, while find_h264_sps scans the raw data itself. Units and parameter
 * sets are views into the caller's buffer, which must outlive them.
 */
#include "media/decode/annexb.hpp"

namespace tavren::media {

namespace {

struct StartCode {
  size_t begin = 0;    // first byte of the start code
  size_t payload = 0;  // first byte after it
};

std::vector<StartCode> start_codes(std::span<const uint8_t> data) {
  std::vector<StartCode> out;
  size_t i = 0;
  // Written as a sum because data.size() - 2 would wrap around for shorter data.
  while (i + 2 < data.size()) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      out.push_back({i, i + 3});
      i += 3;
    } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && i + 3 < data.size() &&
               data[i + 3] == 1) {
      // Matching the four-byte form from its first zero keeps that zero out of the unit before.
      out.push_back({i, i + 4});
      i += 4;
    } else {
      ++i;
    }
  }
  return out;
}

uint8_t hevc_unit_type(std::span<const uint8_t> unit) {
  // The type is the middle six bits of the first byte: 0x42 >> 1 = 33, an SPS. The unit must not
  // be empty.
  return (unit[0] >> 1) & 0x3F;
}

}  // namespace

std::vector<std::span<const uint8_t>> split_annexb(std::span<const uint8_t> data) {
  const std::vector<StartCode> codes = start_codes(data);
  std::vector<std::span<const uint8_t>> units;
  for (size_t k = 0; k < codes.size(); ++k) {
    const size_t end = k + 1 < codes.size() ? codes[k + 1].begin : data.size();
    // Two start codes in a row leave nothing between them.
    if (end > codes[k].payload)
      units.push_back(data.subspan(codes[k].payload, end - codes[k].payload));
  }
  return units;
}

HevcParameterSets hevc_parameter_sets(std::span<const std::span<const uint8_t>> units) {
  HevcParameterSets sets;
  for (const auto& unit : units) {
    if (unit.size() < 2) continue;
    const uint8_t type = hevc_unit_type(unit);
    if (type == 32 && !sets.vps) sets.vps = unit;
    if (type == 33 && !sets.sps) sets.sps = unit;
    if (type == 34 && !sets.pps) sets.pps = unit;
  }
  return sets;
}

bool hevc_is_main10(std::span<const std::span<const uint8_t>> units) {
  const auto sps = hevc_parameter_sets(units).sps;
  // Byte 3 opens the profile, tier and level: after the two-byte NAL header and the byte
  // with the VPS identifier, the sub-layer count and the temporal nesting flag.
  return sps && sps->size() > 3 && ((*sps)[3] & 0x1F) == 2;
}

std::optional<H264SpsHeader> find_h264_sps(std::span<const uint8_t> data) {
  size_t i = 0;
  while (i + 3 < data.size()) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      // Type 7 is an SPS. Profile, constraint flags and level follow at i + 4, i + 5 and i + 6. A
      // four-byte start code matches from its second zero.
      if (i + 6 < data.size() && (data[i + 3] & 0x1F) == 7) {
        return H264SpsHeader{data[i + 4], data[i + 6]};
      }
      i += 3;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

std::string_view h264_profile_name(uint8_t profile_idc) {
  switch (profile_idc) {
    case 66:
      return "Baseline";
    case 77:
      return "Main";
    case 88:
      return "Extended";
    case 100:
      return "High 4:2:0";
    case 110:
      return "High 10";
    case 122:
      return "High 4:2:2";
    case 244:
      return "High 4:4:4 Predictive";
    default:
      return "unknown profile";
  }
}

}  // namespace tavren::media
