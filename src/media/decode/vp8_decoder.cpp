/*
 * Turns VP8 packets into I420 pictures in CPU memory through libvpx. A decoder is opened once and
 * then fed packets in stream order, because interframes build on the context's earlier pictures.
 * Each packet passes a size check, then libvpx, and the resulting picture is copied into a buffer
 * the returned frame owns. A failure yields no frame and leaves the decoder usable for the next
 * packet; whether a first picture has come out decides how loudly it is logged.
 */
#include "media/decode/vp8_decoder.hpp"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <cstring>
#include <string>

#include "env/log.hpp"
#include "media/decode/pixel_format.hpp"

namespace tavren::media {

namespace {

// A keyframe's own size (its 14-bit width and height after the start code), so a
// hostile header is refused before libvpx allocates for it.
bool keyframe_size_acceptable(std::span<const uint8_t> data) {
  if (data.size() < 10 || (data[0] & 1) != 0) return true;  // an interframe keeps its size
  if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a) return true;  // libvpx refuses it
  // Little-endian, with the top two bits (the scaling hint) masked off: bytes 0x80 0x07 give
  // 0x0780, a width of 1920.
  const uint32_t width = (data[6] | (data[7] << 8)) & 0x3fff;
  const uint32_t height = (data[8] | (data[9] << 8)) & 0x3fff;
  return picture_size_acceptable(width, height);
}

std::string vpx_error_text(vpx_codec_err_t code) {
  return vpx_codec_err_to_string(code);
}

void log_decode_failure(bool first_frame_decoded, vpx_codec_err_t code) {
  if (!first_frame_decoded) {
    TAVREN_LOG_DEBUG(log::kVp8Target, "vp8: no keyframe yet -- discarding frames until one arrives",
                     {{"libvpx", vpx_error_text(code)}});
  } else {
    TAVREN_LOG_WARN(log::kVp8Target, "vp8: decode failed: " + vpx_error_text(code));
  }
}

// libvpx reuses its VP8 picture buffers on the next decode and takes no buffers of ours, so
// the planes are copied, row by row as they are: far cheaper than interleaving them.
PlanarPicture tight_planes(const vpx_image_t& image) {
  // Chroma is halved rounding up, so an odd edge keeps its last sample: a 5x3 picture has 3x2
  // chroma planes and needs 15 + 2 * 6 = 27 bytes.
  const size_t widths[] = {image.d_w, (size_t{image.d_w} + 1) / 2, (size_t{image.d_w} + 1) / 2};
  const size_t rows[] = {image.d_h, (size_t{image.d_h} + 1) / 2, (size_t{image.d_h} + 1) / 2};
  const int sources[] = {VPX_PLANE_Y, VPX_PLANE_U, VPX_PLANE_V};
  auto buffer =
      std::make_shared_for_overwrite<uint8_t[]>(widths[0] * rows[0] + 2 * widths[1] * rows[1]);
  PlanarPicture picture;
  uint8_t* into = buffer.get();
  for (size_t index = 0; index < 3; ++index) {
    const uint8_t* from = image.planes[sources[index]];
    // The source stride may exceed the visible width, so rows are read by stride but written back
    // to back.
    const auto stride = static_cast<size_t>(image.stride[sources[index]]);
    picture.planes[index] = PlaneView{into, widths[index] * rows[index], widths[index]};
    for (size_t row = 0; row < rows[index]; ++row, into += widths[index])
      std::memcpy(into, from + row * stride, widths[index]);
  }
  // The plane views point into this buffer, so it must live as long as the picture does.
  picture.owner = std::move(buffer);
  return picture;
}

}  // namespace

void Vp8Decoder::ContextCloser::operator()(vpx_codec_ctx* context) const {
  vpx_codec_destroy(context);
  delete context;
}

Result<Vp8Decoder> open_vp8_decoder() {
  auto context = std::make_unique<vpx_codec_ctx_t>();
  if (const vpx_codec_err_t code =
          vpx_codec_dec_init(context.get(), vpx_codec_vp8_dx(), nullptr, 0);
      code != VPX_CODEC_OK) {
    return Error("vpx_codec_dec_init: " + vpx_error_text(code));  // nothing to destroy
  }
  Vp8Decoder decoder;
  // Ownership moves to the closing deleter only after a successful init, since that deleter also
  // calls vpx_codec_destroy.
  decoder.context_.reset(context.release());
  return decoder;
}

std::optional<CpuFrame> vp8_decode(Vp8Decoder& decoder, const protocol::EncodedPacket& packet) {
  if (packet.data.empty()) return std::nullopt;
  if (!keyframe_size_acceptable(packet.data.span())) {
    // libvpx has not seen this packet, so a code is supplied here for the log text.
    log_decode_failure(decoder.first_frame_decoded_, VPX_CODEC_MEM_ERROR);
    return std::nullopt;
  }
  vpx_codec_ctx_t* context = decoder.context_.get();
  if (const vpx_codec_err_t code = vpx_codec_decode(
          context, packet.data.data(), static_cast<unsigned int>(packet.data.size()), nullptr, 0);
      code != VPX_CODEC_OK) {
    log_decode_failure(decoder.first_frame_decoded_, code);
    return std::nullopt;
  }
  vpx_codec_iter_t iterator = nullptr;
  const vpx_image_t* image = vpx_codec_get_frame(context, &iterator);
  // A packet can decode without producing a picture to show; that is no failure and is not logged.
  if (image == nullptr || image->d_w == 0 || image->d_h == 0) return std::nullopt;
  if (!decoder.first_frame_decoded_) {
    decoder.first_frame_decoded_ = true;
    TAVREN_LOG_INFO(log::kVp8Target, "vp8: first frame decoded (libvpx)",
                    {{"width", image->d_w}, {"height", image->d_h}});
  }
  return CpuFrame{{},         packet.pts_ms,     image->d_w,
                  image->d_h, PixelFormat::I420, tight_planes(*image)};
}

}  // namespace tavren::media
