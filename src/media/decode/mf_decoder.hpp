#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/decode/decoded_frame.hpp"
#include "platform/error.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

// The platform's H.264 and HEVC decoder (Media Foundation on Windows). The viewer
// supplies it through an opener, since it lives beside the window and its GPU device.
class MfDecoder {
 public:
  virtual ~MfDecoder() = default;
  // True when it decodes on a GPU device, false on the CPU.
  virtual bool hardware() const = 0;
  // A short name of the GPU vendor, when known.
  virtual std::optional<std::string> vendor() const = 0;
  // Feeds one packet; a picture or none.
  virtual MaybeFrame decode(const protocol::EncodedPacket& packet) = 0;
};

// Opens a decoder for H264 or Hevc, or fails with its chain of causes.
using MfDecoderOpener =
    std::function<Result<std::unique_ptr<MfDecoder>>(protocol::VideoCodec codec)>;

// The opener of a build without a platform decoder: every open fails.
MfDecoderOpener no_mf_decoder();

}  // namespace tavren::media
