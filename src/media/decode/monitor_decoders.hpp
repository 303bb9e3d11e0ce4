#pragma once

#include <memory>

#include "media/decode/avcodec_decoder.hpp"
#include "media/decode/decoded_frame.hpp"
#include "media/decode/software_decoders.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

// The decoders of one host monitor, kept by the decode thread for as long as it runs.
// Each opens on the first packet of its codec; a codec whose decoder failed to open stays
// unavailable for this monitor until the session ends. A monitor that changes codec
// keeps the old decoder open beside the new one.
struct MonitorDecoders {
  explicit MonitorDecoders(AvcodecDecoderOpener opener = no_avcodec_decoder())
      : open_avcodec(std::move(opener)) {}

  AvcodecDecoderOpener open_avcodec;
  std::unique_ptr<AvcodecDecoder> h264;
  std::unique_ptr<AvcodecDecoder> hevc;
  SoftwareDecoders software;
  bool h264_unavailable = false;
  bool hevc_unavailable = false;
};

// Turns one packet into at most one picture, by the packet's codec: H.264 and HEVC on the
// platform decoder, everything else in software. Failures are logged where they happen.
MaybeFrame decode_packet(MonitorDecoders& decoders, const protocol::EncodedPacket& packet);

}  // namespace tavren::media
