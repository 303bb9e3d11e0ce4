/*
 * Gives codecs and tiers their display names and builds the diagnostic text of a codec and tier
 * pair from them.
 */
#include "protocol/codec.hpp"

#include "protocol/diagnostic.hpp"

namespace tavren::protocol {

std::string_view name(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::Av1:
      return "Av1";
    case VideoCodec::Hevc:
      return "Hevc";
    case VideoCodec::H264:
      return "H264";
    case VideoCodec::Mjpeg:
      return "Mjpeg";
    case VideoCodec::Rle:
      return "Rle";
    case VideoCodec::Qoi:
      return "Qoi";
    case VideoCodec::Vp8:
      return "Vp8";
  }
  // Reached only by a value outside the enumerators, such as 7 cast to VideoCodec; there is no
  // default case, so compilers can warn about a missing one.
  return "?";
}

std::string_view name(CodecTier tier) {
  // Any value other than Hardware reads as "Software".
  return tier == CodecTier::Hardware ? "Hardware" : "Software";
}

void append_diagnostic(std::string& out, VideoCodec codec) {
  out += name(codec);
}

void append_diagnostic(std::string& out, CodecTier tier) {
  out += name(tier);
}

void append_diagnostic(std::string& out, const CodecSupport& support) {
  DiagnosticRecord(out, "CodecSupport")
      .member("codec", support.codec)
      .member("tier", support.tier)
      .close();
}

}  // namespace tavren::protocol
