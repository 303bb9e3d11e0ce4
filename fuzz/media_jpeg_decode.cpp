// Feeds outside bytes to the JPEG decoder. The first four bytes are the packet's width
// and height (u16 each, little-endian); the rest is the JPEG.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/decode/jpeg_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavren;
  if (size < 4) return 0;
  static auto decoder = media::open_jpeg_decoder();
  if (!decoder.ok()) std::abort();
  protocol::EncodedPacket packet;
  packet.codec = protocol::VideoCodec::Mjpeg;
  packet.width = data[0] | (data[1] << 8);
  packet.height = data[2] | (data[3] << 8);
  packet.data = protocol::SharedBytes(std::vector<uint8_t>(data + 4, data + size));
  const auto frame = media::jpeg_decode(*decoder, packet);
  if (frame && (frame->width != packet.width || frame->height != packet.height ||
                frame->data.size() != size_t{packet.width} * packet.height * 4)) {
    std::abort();
  }
  return 0;
}
