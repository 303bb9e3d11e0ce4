// Feeds outside bytes to one H.264 or HEVC decoder: a codec byte (bit 0: HEVC), the
// packets' width and height (u16 little-endian each), then a run of packets, each a u16
// little-endian length and its bytes, so that state carried between packets is reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "media/decode/avcodec_decoder.hpp"
#include "media/decode/pixel_format.hpp"
#include "picture_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavren;
  if (size < 5) return 0;
  const auto codec = (data[0] & 1) != 0 ? protocol::VideoCodec::Hevc : protocol::VideoCodec::H264;
  const uint32_t width = data[1] | (data[2] << 8);
  const uint32_t height = data[3] | (data[4] << 8);
  auto decoder = media::open_avcodec_decoder(codec);
  if (!decoder.ok()) std::abort();
  size_t at = 5;
  uint64_t pts = 0;
  while (size - at >= 2) {
    const size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    const size_t take = length < size - at ? length : size - at;
    protocol::EncodedPacket packet;
    packet.codec = codec;
    packet.width = width;
    packet.height = height;
    packet.pts_ms = pts++;
    packet.data = protocol::SharedBytes(std::vector<uint8_t>(data + at, data + at + take));
    at += take;
    const auto frame = decoder.value()->decode(packet);
    if (!frame) continue;
    const auto* cpu = std::get_if<media::CpuFrame>(&*frame);
    if (cpu == nullptr || cpu->pts_ms != packet.pts_ms || !fuzzing::picture_is_whole(*cpu)) {
      std::abort();
    }
  }
  return 0;
}
