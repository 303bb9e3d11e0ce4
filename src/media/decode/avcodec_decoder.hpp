#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/decode/decoded_frame.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "protocol/codec.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

// The H.264 and HEVC decoder: libavcodec on this machine, in place of Windows' Media
// Foundation. The decode thread is given it through an opener, so tests can give another.
class AvcodecDecoder {
 public:
  virtual ~AvcodecDecoder() = default;
  // True when it decodes on a GPU device, false on the CPU.
  virtual bool hardware() const = 0;
  // A short name of the GPU vendor, when known.
  virtual std::optional<std::string> vendor() const = 0;
  // Feeds one packet; a picture or none.
  virtual MaybeFrame decode(const protocol::EncodedPacket& packet) = 0;
};

// Opens a decoder for H264 or Hevc, or fails with its chain of causes.
using AvcodecDecoderOpener =
    std::function<Result<std::unique_ptr<AvcodecDecoder>>(protocol::VideoCodec codec)>;

// The opener of a viewer without an H.264/HEVC decoder: every open fails.
AvcodecDecoderOpener no_avcodec_decoder();

using DecoderClock = platform::MonotonicNow;

// What the viewer's settings ask of the decoder; the program reads them where it starts.
struct AvcodecSettings {
  // TAVREN_H264_FORCE_SOFTWARE is present: every opening says so.
  bool force_software = false;
  // Pictures may stay on the GPU (see zero_copy_enabled); off, every decoder says so.
  bool zero_copy = true;
};

// The H.264 and HEVC decoder on libavcodec, in place of the platform's: one Annex-B access
// unit in, at most one picture out, no frame held back. It decodes on the CPU.
// Fails with "no Media Foundation decoder for {codec}" for any other codec. Out of memory,
// whether here or in libavcodec, throws std::bad_alloc.
Result<std::unique_ptr<AvcodecDecoder>> open_avcodec_decoder(protocol::VideoCodec codec,
                                                             AvcodecSettings settings = {},
                                                             DecoderClock clock = {});

// The opener the decode thread is given for H.264 and HEVC.
AvcodecDecoderOpener avcodec_decoder_opener(AvcodecSettings settings = {}, DecoderClock clock = {});

}  // namespace tavren::media
