// Feeds outside bytes to the run-length decoder. The first four bytes are the packet's
// width and height (u16 each, little-endian); the rest is the packet. A picture must be
// exactly the size its format and the packet's size give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/decode/rle_codec.hpp"
#include "picture_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavren;
  if (size < 4) return 0;
  protocol::EncodedPacket packet;
  packet.codec = protocol::VideoCodec::Rle;
  packet.width = data[0] | (data[1] << 8);
  packet.height = data[2] | (data[3] << 8);
  packet.data = protocol::SharedBytes(std::vector<uint8_t>(data + 4, data + size));
  const auto frame = media::rle_decode(packet);
  if (frame && !fuzzing::picture_is_whole(*frame)) {
    std::abort();
  }
  if (frame && !(*media::rle_decode(media::rle_encode({}, *frame)) == *frame)) std::abort();
  return 0;
}
