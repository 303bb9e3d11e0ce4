#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "media/decode/mf_decoder.hpp"
#include "platform/error.hpp"
#include "protocol/codec.hpp"

namespace tavren::media {

using DecoderClock = std::function<std::chrono::steady_clock::time_point()>;

// The H.264 and HEVC decoder on libavcodec, in place of the platform's: one Annex-B access
// unit in, at most one picture out, no frame held back. It decodes on the CPU.
// Fails with "no Media Foundation decoder for {codec}" for any other codec. Out of memory,
// whether here or in libavcodec, throws std::bad_alloc.
Result<std::unique_ptr<MfDecoder>> open_avcodec_decoder(protocol::VideoCodec codec,
                                                        DecoderClock clock = {});

// The opener the decode thread is given for H.264 and HEVC.
MfDecoderOpener avcodec_decoder_opener(DecoderClock clock = {});

}  // namespace tavren::media
