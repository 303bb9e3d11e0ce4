/*
 * Lets a unique_ptr own a libopus decoder and release it through opus_decoder_destroy.
 */
#pragma once

#include <opus/opus.h>

#include <memory>

namespace tavren::media {

struct OpusDecoderDeleter {
  void operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }
};
using OpusDecoderHandle = std::unique_ptr<OpusDecoder, OpusDecoderDeleter>;

}  // namespace tavren::media
