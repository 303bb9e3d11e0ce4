/*
 * Stands in for a platform decoder with an opener whose error names the codec asked for.
 */
#include "media/decode/mf_decoder.hpp"

namespace tavren::media {

MfDecoderOpener no_mf_decoder() {
  return [](protocol::VideoCodec codec) -> Result<std::unique_ptr<MfDecoder>> {
    return Error("this viewer has no " + std::string(protocol::name(codec)) + " decoder");
  };
}

}  // namespace tavren::media
