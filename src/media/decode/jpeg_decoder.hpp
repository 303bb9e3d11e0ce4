#pragma once

#include <memory>
#include <optional>

#include "media/decode/decoded_frame.hpp"
#include "platform/error.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

// A TurboJPEG decompressor. It holds no picture between packets; keeping the handle only
// saves setting it up again for every frame.
class JpegDecoder {
 public:
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  JpegDecoder(JpegDecoder&&) noexcept = default;
  JpegDecoder& operator=(JpegDecoder&&) noexcept = default;
  ~JpegDecoder() = default;

  struct HandleCloser {
    void operator()(void* handle) const;
  };

 private:
  explicit JpegDecoder(void* handle) : handle_(handle) {}
  friend Result<JpegDecoder> open_jpeg_decoder();
  friend std::optional<CpuFrame> jpeg_decode(JpegDecoder& decoder,
                                             const protocol::EncodedPacket& packet);

  std::unique_ptr<void, HandleCloser> handle_;
};

Result<JpegDecoder> open_jpeg_decoder();

// A Bgra8 picture (alpha 255), or none, silently. The header is read first: a JPEG whose
// size is not the packet's is refused before any picture memory is taken.
std::optional<CpuFrame> jpeg_decode(JpegDecoder& decoder, const protocol::EncodedPacket& packet);

}  // namespace tavren::media
