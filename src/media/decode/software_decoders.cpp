/*
 * Routes a packet to the software decoder of its codec and opens that decoder when it is first
 * needed. AV1, VP8 and JPEG share the same path: ensure_open fills the codec's slot or sets its
 * failure flag, and only then is the packet decoded. The slots and flags belong to the caller's
 * SoftwareDecoders, so they carry over from one packet to the next.
 */
#include "media/decode/software_decoders.hpp"

#include "env/log.hpp"
#include "media/decode/rle_codec.hpp"

namespace tavren::media {

namespace {

using protocol::VideoCodec;

// Opens `slot` on first use; false once its decoder is given up.
template <typename Decoder, typename Open, typename OnFailure>
bool ensure_open(std::optional<Decoder>& slot, bool& failed, Open open, OnFailure on_failure) {
  // Testing the flag first means a failed open is neither retried nor logged again for later
  // packets.
  if (failed) return false;
  if (slot) return true;
  auto opened = open();
  if (!opened.ok()) {
    on_failure(opened.error());
    failed = true;
    return false;
  }
  // The slot is filled only on success, so callers may dereference it whenever this function
  // returns true.
  slot.emplace(std::move(opened).value());
  return true;
}

std::optional<CpuFrame> decode_av1(SoftwareDecoders& decoders,
                                   const protocol::EncodedPacket& packet) {
  if (!ensure_open(decoders.av1, decoders.av1_failed, open_av1_decoder, [](const Error& error) {
        TAVREN_LOG_WARN(log::kJpegTarget, "av1: software decoder failed to open: " + error.full());
      })) {
    return std::nullopt;
  }
  return av1_decode(*decoders.av1, packet);
}

std::optional<CpuFrame> decode_vp8(SoftwareDecoders& decoders,
                                   const protocol::EncodedPacket& packet) {
  if (!ensure_open(decoders.vp8, decoders.vp8_failed, open_vp8_decoder, [](const Error& error) {
        TAVREN_LOG_WARN(log::kJpegTarget, "vp8 (libvpx) decoder failed to open: " + error.full());
      })) {
    return std::nullopt;
  }
  return vp8_decode(*decoders.vp8, packet);
}

std::optional<CpuFrame> decode_jpeg(SoftwareDecoders& decoders,
                                    const protocol::EncodedPacket& packet) {
  if (!ensure_open(decoders.jpeg, decoders.jpeg_failed, open_jpeg_decoder, [](const Error& error) {
        TAVREN_LOG_WARN(log::kJpegTarget, "jpeg: decoder failed to open: " + error.full());
      })) {
    return std::nullopt;
  }
  return jpeg_decode(*decoders.jpeg, packet);
}

}  // namespace

std::optional<CpuFrame> decode_software(SoftwareDecoders& decoders,
                                        const protocol::EncodedPacket& packet) {
  switch (packet.codec) {
    case VideoCodec::Av1:
      return decode_av1(decoders, packet);
    case VideoCodec::Mjpeg:
      return decode_jpeg(decoders, packet);
    case VideoCodec::Vp8:
      return decode_vp8(decoders, packet);
    // Run-length pictures need no slot or opening step, since each packet is decoded without state
    // from earlier ones.
    default:
      return rle_decode(packet);
  }
}

}  // namespace tavren::media
