#include "client/decodable_codecs.hpp"

#include "client/media_settings.hpp"

namespace tavren::client {

using protocol::CodecTier;
using protocol::VideoCodec;

const CodecList& software_codecs() {
  static const CodecList list{{VideoCodec::Vp8, CodecTier::Software},
                              {VideoCodec::Av1, CodecTier::Software},
                              {VideoCodec::Mjpeg, CodecTier::Software}};
  return list;
}

media::AvcodecDecoderOpener platform_video_decoders(const media::AvcodecSettings& settings) {
  return media::avcodec_decoder_opener(settings);
}

// The platform decoder here is libavcodec on the CPU, so H.264 and HEVC are offered in the
// software tier: the host should not count on a hardware decoder's headroom.
CodecList decodable_codecs() {
  CodecList list;
  const media::AvcodecDecoderOpener open =
      platform_video_decoders(read_decoder_settings(process_setting_reader()));
  for (VideoCodec codec : {VideoCodec::H264, VideoCodec::Hevc}) {
    if (open(codec).ok()) list.push_back({codec, CodecTier::Software});
  }
  list.insert(list.end(), software_codecs().begin(), software_codecs().end());
  return list;
}

}  // namespace tavren::client
