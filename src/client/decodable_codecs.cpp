#include "client/decodable_codecs.hpp"

namespace tavren::client {

using protocol::CodecTier;
using protocol::VideoCodec;

const CodecList& software_codecs() {
  static const CodecList list{{VideoCodec::Vp8, CodecTier::Software},
                              {VideoCodec::Av1, CodecTier::Software},
                              {VideoCodec::Mjpeg, CodecTier::Software}};
  return list;
}

// No H.264 or HEVC decoder opens on this machine yet, so the software decoders are all
// there is.
CodecList decodable_codecs() {
  return software_codecs();
}

}  // namespace tavren::client
