#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/decodable_codecs.hpp"
#include "client/env_overrides.hpp"
#include "platform/error.hpp"
#include "protocol/codec.hpp"

namespace tavren::client {

inline constexpr std::string_view kCodecVariable = "TAVREN_CLIENT_CODEC";

// av1, hevc or h265, h264, mjpeg or jpeg, rle, vp8; trimmed, in any ASCII case.
std::optional<protocol::VideoCodec> parse_codec_name(std::string_view text);

// Rle always; another codec when the list holds it (with the list's tier); otherwise the
// refusal text as the error.
Result<protocol::CodecSupport> describe_codec_choice(protocol::VideoCodec codec,
                                                     const CodecList& list);

// "[Vp8, Av1, Mjpeg]".
std::string codec_names(const CodecList& list);

using DecodableProbe = std::function<CodecList()>;

// The codec the command line pinned and the one remembered for the destination, and the
// list the host is offered. Never offers a codec nothing here can display.
class CodecPreference {
 public:
  explicit CodecPreference(DecodableProbe probe = decodable_codecs) : probe_(std::move(probe)) {}

  // For --codec: pins the codec for the process, or refuses it.
  Status pin(protocol::VideoCodec codec);
  // At each session attempt: nothing clears the remembered codec; a codec not decodable
  // here clears it and is refused.
  Status check_remembered(std::optional<protocol::VideoCodec> codec);
  // The list to advertise: the pin, else TAVREN_CLIENT_CODEC, else the remembered codec,
  // else every decodable codec.
  CodecList advertised(const SettingReader& read) const;

  std::optional<protocol::VideoCodec> pinned() const { return decode(pinned_.load()); }
  std::optional<protocol::VideoCodec> remembered() const { return decode(remembered_.load()); }

 private:
  static uint8_t encode(protocol::VideoCodec codec) { return static_cast<uint8_t>(codec) + 1; }
  static std::optional<protocol::VideoCodec> decode(uint8_t cell);

  // What a codec is checked against: the probe for H264, the software list otherwise.
  CodecList list_for(protocol::VideoCodec codec) const;
  CodecList alone(protocol::VideoCodec codec) const;

  DecodableProbe probe_;
  std::atomic<uint8_t> pinned_{0};
  std::atomic<uint8_t> remembered_{0};
};

// This process's codec preference.
CodecPreference& codec_preference();

// The process-wide forms.
Status pin_codec(protocol::VideoCodec codec);
Status check_remembered_codec(std::optional<protocol::VideoCodec> codec);
CodecList codec_from_env();

}  // namespace tavren::client
