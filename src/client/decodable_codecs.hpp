#pragma once

#include <vector>

#include "media/decode/avcodec_decoder.hpp"
#include "protocol/codec.hpp"

namespace tavren::client {

using CodecList = std::vector<protocol::CodecSupport>;

// This machine's stand-in for the platform's H.264 and HEVC decoder.
media::AvcodecDecoderOpener platform_video_decoders(const media::AvcodecSettings& settings);

// The codecs this machine can decode now, asked afresh at every call, with the decoder
// settings of the moment: this is the probe of the process's codec preference, which
// outlives any one run. Rle is always decodable and never listed.
CodecList decodable_codecs();

// Vp8, Av1 and Mjpeg, in software.
const CodecList& software_codecs();

}  // namespace tavren::client
