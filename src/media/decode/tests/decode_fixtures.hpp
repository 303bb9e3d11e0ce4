#pragma once

#include <string_view>
#include <vector>

#include "media/decode/decoded_frame.hpp"
#include "media/decode/i420_to_nv12.hpp"
#include "protocol/media/media_records.hpp"
#include "support/media_fixtures.hpp"

namespace tavren::media::testing {

// A fixture's packets as the decode thread would receive them, stamped 0, 1, 2, ...; the
// benchmarks read their samples from another folder.
inline std::vector<protocol::EncodedPacket> fixture_packets(std::string_view name,
                                                            std::string_view folder = "video") {
  std::vector<protocol::EncodedPacket> out;
  const auto file = tavren::testing::read_packet_file(tavren::testing::fixture_path(folder) / name);
  if (!file) return out;
  for (const auto& fixture : file->packets) {
    protocol::EncodedPacket packet;
    packet.pts_ms = out.size();
    packet.keyframe = fixture.keyframe;
    packet.codec = static_cast<protocol::VideoCodec>(file->codec);
    packet.width = file->width;
    packet.height = file->height;
    packet.data = protocol::SharedBytes(fixture.data);
    out.push_back(std::move(packet));
  }
  return out;
}

inline std::vector<uint8_t> fixture_bytes(std::string_view name) {
  return tavren::testing::read_file_bytes(tavren::testing::fixture_path("video") / name);
}

inline protocol::EncodedPacket packet_of(protocol::VideoCodec codec, uint32_t width,
                                         uint32_t height, std::vector<uint8_t> data) {
  protocol::EncodedPacket packet;
  packet.codec = codec;
  packet.width = width;
  packet.height = height;
  packet.keyframe = true;
  packet.data = protocol::SharedBytes(std::move(data));
  return packet;
}

// The picture's bytes in the layout the references are written in: an I420 picture's
// planes as tight Nv12, any other picture's bytes as they are.
inline std::vector<uint8_t> reference_layout(const CpuFrame& frame) {
  if (frame.format != PixelFormat::I420) return frame.data;
  const auto& [y, u, v] = frame.planar.planes;
  return i420_to_nv12(y, u, v, frame.width, frame.height);
}

// The format the references name for the picture: I420 is compared as Nv12.
inline PixelFormat reference_format(const CpuFrame& frame) {
  return frame.format == PixelFormat::I420 ? PixelFormat::Nv12 : frame.format;
}

}  // namespace tavren::media::testing
