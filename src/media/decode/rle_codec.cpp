/*
 * Expands and produces run-length pictures held in a single packet. Decoding checks the format,
 * the pixel limit and the sum of the runs before it allocates, so the write loop needs no bounds
 * checks of its own.
 */
#include "media/decode/rle_codec.hpp"

#include <algorithm>
#include <cstring>

namespace tavren::media {

std::optional<CpuFrame> rle_decode(const protocol::EncodedPacket& packet) {
  const std::span<const uint8_t> data = packet.data.span();
  if (data.empty()) return std::nullopt;
  const std::optional<PixelFormat> format = pixel_format_from_byte(data[0]);
  // One format byte plus whole pairs is an odd length. A lone format byte passes here but matches
  // only a picture of zero bytes.
  if (!format || data.size() % 2 == 0) return std::nullopt;

  if (!picture_size_acceptable(packet.width, packet.height)) return std::nullopt;
  const uint64_t expected = picture_size(*format, packet.width, packet.height);
  // Count first, so a packet whose runs do not add up to the picture never allocates it.
  uint64_t total = 0;
  // Counts sit at the odd offsets, each followed by its value.
  for (size_t at = 1; at < data.size(); at += 2)
    total += data[at];
  if (total != expected) return std::nullopt;

  std::vector<uint8_t> out(expected);
  uint8_t* write = out.data();
  for (size_t at = 1; at < data.size(); at += 2) {
    const uint8_t count = data[at];
    if (count == 0) continue;  // adds nothing, and an empty picture has no buffer to point into
    std::memset(write, data[at + 1], count);
    write += count;
  }
  return CpuFrame{std::move(out), packet.pts_ms, packet.width, packet.height, *format};
}

protocol::EncodedPacket rle_encode(const RleEncoderParams& params, const CpuFrame& frame) {
  std::vector<uint8_t> out;
  out.reserve(1 + frame.data.size() / 64);
  out.push_back(static_cast<uint8_t>(frame.format));
  const uint8_t* at = frame.data.data();
  const uint8_t* end = at + frame.data.size();
  while (at < end) {
    const uint8_t value = *at;
    // The cap keeps a count within its byte: 600 equal bytes become runs of 255, 255 and 90.
    const uint8_t* run_end = at + std::min<ptrdiff_t>(end - at, 255);
    // The search starts one past the current byte, so each run is at least 1 long and the loop
    // advances.
    const uint8_t* stop = std::find_if(at + 1, run_end, [value](uint8_t b) { return b != value; });
    out.push_back(static_cast<uint8_t>(stop - at));
    out.push_back(value);
    at = stop;
  }
  protocol::EncodedPacket packet;
  packet.pts_ms = frame.pts_ms;
  packet.keyframe = true;
  packet.rung = params.rung;
  packet.codec = params.codec;
  packet.width = frame.width;
  packet.height = frame.height;
  packet.data = protocol::SharedBytes(std::move(out));
  packet.monitor_id = 0;
  return packet;
}

}  // namespace tavren::media
