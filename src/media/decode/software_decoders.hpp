#pragma once

#include <optional>

#include "media/decode/av1_decoder.hpp"
#include "media/decode/decoded_frame.hpp"
#include "media/decode/jpeg_decoder.hpp"
#include "media/decode/vp8_decoder.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

// One monitor's software decoders, each opened on its codec's first packet. A decoder
// that fails to open is given up for the session: its flag is never cleared.
struct SoftwareDecoders {
  std::optional<Vp8Decoder> vp8;
  std::optional<Av1Decoder> av1;
  std::optional<JpegDecoder> jpeg;
  bool av1_failed = false;
  bool vp8_failed = false;
  bool jpeg_failed = false;
};

// AV1, MJPEG and VP8 by their decoders; RLE, QOI and anything else by the run-length
// decoder, which refuses QOI by its first byte.
std::optional<CpuFrame> decode_software(SoftwareDecoders& decoders,
                                        const protocol::EncodedPacket& packet);

}  // namespace tavren::media
