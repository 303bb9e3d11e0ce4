#pragma once

#include <memory>
#include <optional>

#include "media/decode/decoded_frame.hpp"
#include "platform/error.hpp"
#include "protocol/media/media_records.hpp"

struct vpx_codec_ctx;

namespace tavren::media {

// A libvpx VP8 decoder context, destroyed with the decoder.
class Vp8Decoder {
 public:
  Vp8Decoder(const Vp8Decoder&) = delete;
  Vp8Decoder& operator=(const Vp8Decoder&) = delete;
  Vp8Decoder(Vp8Decoder&&) noexcept = default;
  Vp8Decoder& operator=(Vp8Decoder&&) = delete;
  ~Vp8Decoder() = default;

  struct ContextCloser {
    void operator()(vpx_codec_ctx* context) const;
  };

 private:
  Vp8Decoder() = default;
  friend Result<Vp8Decoder> open_vp8_decoder();
  friend std::optional<CpuFrame> vp8_decode(Vp8Decoder& decoder,
                                            const protocol::EncodedPacket& packet);

  std::unique_ptr<vpx_codec_ctx, ContextCloser> context_;
  bool first_frame_decoded_ = false;
};

// Fails with "vpx_codec_dec_init: " and libvpx's text for the code.
Result<Vp8Decoder> open_vp8_decoder();

// An I420 picture (its planes copied tight), or none. Before the first picture a failure is
// expected (a stream joined mid-way fails until its keyframe) and logged at debug only.
std::optional<CpuFrame> vp8_decode(Vp8Decoder& decoder, const protocol::EncodedPacket& packet);

}  // namespace tavren::media
