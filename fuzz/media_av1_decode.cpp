// Feeds outside bytes to one AV1 decoder as a run of packets, each a u16
// little-endian length and its bytes, so that state carried between packets is reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/decode/av1_decoder.hpp"
#include "picture_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavren;
  auto decoder = media::open_av1_decoder();
  if (!decoder.ok()) std::abort();
  size_t at = 0;
  while (size - at >= 2) {
    const size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    const size_t take = length < size - at ? length : size - at;
    protocol::EncodedPacket packet;
    packet.codec = protocol::VideoCodec::Av1;
    packet.data = protocol::SharedBytes(std::vector<uint8_t>(data + at, data + at + take));
    at += take;
    const auto frame = media::av1_decode(*decoder, packet);
    if (frame && !fuzzing::picture_is_whole(*frame)) {
      std::abort();
    }
  }
  return 0;
}
