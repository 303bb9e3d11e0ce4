// Feeds outside bytes to one VP8 decoder as a run of packets, each a u16
// little-endian length and its bytes, so that state carried between packets is reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/decode/vp8_decoder.hpp"
#include "picture_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavren;
  auto decoder = media::open_vp8_decoder();
  if (!decoder.ok()) std::abort();
  size_t at = 0;
  while (size - at >= 2) {
    const size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    const size_t take = length < size - at ? length : size - at;
    protocol::EncodedPacket packet;
    packet.codec = protocol::VideoCodec::Vp8;
    packet.data = protocol::SharedBytes(std::vector<uint8_t>(data + at, data + at + take));
    at += take;
    const auto frame = media::vp8_decode(*decoder, packet);
    if (frame && !fuzzing::picture_is_whole(*frame)) {
      std::abort();
    }
  }
  return 0;
}
