/*
 * Sends each packet to the decoder for its codec: H264 and Hevc to a platform decoder, the rest to
 * decode_software. A platform decoder is opened by the first packet of its codec and kept in
 * MonitorDecoders for later ones. A failed open is remembered there too, for each of the two
 * codecs on its own.
 */
#include "media/decode/monitor_decoders.hpp"

#include "env/log.hpp"

namespace tavren::media {

namespace {

using protocol::VideoCodec;

std::string mode_text(const AvcodecDecoder& decoder) {
  if (!decoder.hardware()) return "CPU — software decode";
  const auto vendor = decoder.vendor();
  return vendor ? "GPU / DXVA, " + *vendor : "GPU / DXVA, unknown vendor";
}

void log_ready(VideoCodec codec, const AvcodecDecoder& decoder) {
  std::vector<log::Field> fields{{"hardware", decoder.hardware()},
                                 {"vendor", decoder.vendor().value_or("none")}};
  if (codec == VideoCodec::H264) {
    log::info(log::kClientTarget,
              "h264: Media Foundation decoder ready (" + mode_text(decoder) + ")",
              std::move(fields));
  } else {
    log::info(log::kClientTarget, "hevc: Media Foundation decoder ready", std::move(fields));
  }
}

void log_unavailable(VideoCodec codec, const Error& error) {
  log::error(log::kClientTarget,
             codec == VideoCodec::H264
                 ? "h264: decoder unavailable: " + error.full()
                 : "hevc: decoder unavailable despite being advertised: " + error.full());
}

MaybeFrame decode_on_platform(MonitorDecoders& decoders, const protocol::EncodedPacket& packet) {
  const bool h264 = packet.codec == VideoCodec::H264;
  // References, so the decoder opened and the flag set below stay in the caller's MonitorDecoders
  // for the next packet.
  std::unique_ptr<AvcodecDecoder>& slot = h264 ? decoders.h264 : decoders.hevc;
  bool& unavailable = h264 ? decoders.h264_unavailable : decoders.hevc_unavailable;
  // Tested first, so that after one failed open later packets of this codec neither retry nor log
  // the error again.
  if (unavailable) return std::nullopt;
  if (!slot) {
    auto opened = decoders.open_avcodec(packet.codec);
    if (!opened.ok()) {
      // The packet that asked for the decoder is lost with it.
      log_unavailable(packet.codec, opened.error());
      unavailable = true;
      return std::nullopt;
    }
    // Stored before log_ready, which reads hardware and vendor from it.
    slot = std::move(opened).value();
    log_ready(packet.codec, *slot);
  }
  // The packet that caused a successful open is decoded too, so the stream's first packet is not
  // skipped.
  return slot->decode(packet);
}

}  // namespace

MaybeFrame decode_packet(MonitorDecoders& decoders, const protocol::EncodedPacket& packet) {
  if (packet.codec == VideoCodec::H264 || packet.codec == VideoCodec::Hevc) {
    return decode_on_platform(decoders, packet);
  }
  auto frame = decode_software(decoders.software, packet);
  if (!frame) return std::nullopt;
  return DecodedFrame(std::move(*frame));
}

}  // namespace tavren::media
