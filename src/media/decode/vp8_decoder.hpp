#pragma once

#include <memory>
#include <string>

#include <vpx/vpx_decoder.h>

#include "media/decode/decoded_frame.hpp"
#include "platform/error.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

// A libvpx VP8 decoder context, destroyed with the decoder.
class Vp8Decoder {
 public:
  Vp8Decoder(const Vp8Decoder&) = delete;
  Vp8Decoder& operator=(const Vp8Decoder&) = delete;
  Vp8Decoder(Vp8Decoder&& other) noexcept;
  Vp8Decoder& operator=(Vp8Decoder&&) = delete;
  ~Vp8Decoder();

 private:
  Vp8Decoder() = default;
  friend Result<Vp8Decoder> open_vp8_decoder();
  friend std::optional<CpuFrame> vp8_decode(Vp8Decoder& decoder,
                                            const protocol::EncodedPacket& packet);

  std::unique_ptr<vpx_codec_ctx_t> context_;
  bool first_frame_decoded_ = false;
};

// Fails with "vpx_codec_dec_init: " and libvpx's text for the code.
Result<Vp8Decoder> open_vp8_decoder();

// An Nv12 picture, or none. Before the first picture a failure is expected (a stream
// joined mid-way fails until its keyframe) and logged at debug only.
std::optional<CpuFrame> vp8_decode(Vp8Decoder& decoder, const protocol::EncodedPacket& packet);

std::string vpx_error_text(vpx_codec_err_t code);

}  // namespace tavren::media
