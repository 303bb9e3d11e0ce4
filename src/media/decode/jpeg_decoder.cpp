/*
 * Opens a TurboJPEG handle and decodes single JPEG packets into Bgra8 frames. The header must
 * agree with the packet's size before the pixels are decoded, and a failure at either step gives
 * no picture.
 */
#include "media/decode/jpeg_decoder.hpp"

#include <turbojpeg.h>

namespace tavren::media {

void JpegDecoder::HandleCloser::operator()(void* handle) const {
  // unique_ptr calls this for a non-null handle only, so a moved-from decoder destroys nothing.
  tjDestroy(handle);
}

Result<JpegDecoder> open_jpeg_decoder() {
  tjhandle handle = tjInitDecompress();
  // With no handle to ask, the null argument fetches the library's global error text.
  if (handle == nullptr) return Error(std::string("tjInitDecompress: ") + tjGetErrorStr2(nullptr));
  return JpegDecoder(handle);
}

std::optional<CpuFrame> jpeg_decode(JpegDecoder& decoder, const protocol::EncodedPacket& packet) {
  tjhandle handle = decoder.handle_.get();
  const auto* data = packet.data.data();
  const auto length = static_cast<unsigned long>(packet.data.size());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colour_space = 0;
  if (packet.data.empty() || tjDecompressHeader3(handle, data, length, &width, &height,
                                                 &subsampling, &colour_space) != 0) {
    return std::nullopt;
  }
  // The sign is tested before the casts, which would turn a negative int into a large unsigned
  // value.
  if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) != packet.width ||
      static_cast<uint32_t>(height) != packet.height ||
      !picture_size_acceptable(packet.width, packet.height)) {
    return std::nullopt;
  }
  CpuFrame frame{
      std::vector<uint8_t>(picture_size(PixelFormat::Bgra8, packet.width, packet.height)),
      packet.pts_ms, packet.width, packet.height, PixelFormat::Bgra8};
  // TurboJPEG fills the fourth byte with 255, which is the opaque alpha the frame needs.
  if (tjDecompress2(handle, data, length, frame.data.data(), width, width * 4, height, TJPF_BGRA,
                    0) != 0) {
    return std::nullopt;
  }
  return frame;
}

}  // namespace tavren::media
