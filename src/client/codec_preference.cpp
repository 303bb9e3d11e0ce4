/*
 * Decides which video codecs the host is offered by reducing three possible sources to one list. A
 * pin or a remembered codec is checked against the decodable codecs before it is stored, and each
 * call for the advertised list then consults the stored choices and the setting afresh. The two
 * choices are atomic cells of one process-wide object, which the free functions at the end share.
 */
#include "client/codec_preference.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "client/quoting.hpp"
#include "env/log.hpp"
#include "platform/text.hpp"
#include "protocol/diagnostic.hpp"

namespace tavren::client {
namespace {

using protocol::CodecSupport;
using protocol::CodecTier;
using protocol::VideoCodec;

std::string blanks(size_t count) {
  return std::string(count, ' ');
}

std::string refusal_text(VideoCodec codec, const CodecList& list) {
  return fmt::format(
      "this client cannot decode {} (it can decode {}) -- forcing it would{}advertise a "
      "capability this client does not have, and the host would then encode{}frames nothing "
      "here can display",
      protocol::name(codec), codec_names(list), blanks(14), blanks(14));
}

void warn_not_decodable(VideoCodec codec, const CodecList& searched) {
  log::warn(
      log::kCodecPrefsTarget,
      fmt::format("TAVREN_CLIENT_CODEC requested {}, but this client cannot actually{}"
                  "decode it ({} available) -- ignoring the override rather than{}"
                  "advertising a codec every session with it would then fail to play",
                  protocol::name(codec), blanks(26), protocol::diagnostic(searched), blanks(26)));
}

}  // namespace

std::optional<VideoCodec> parse_codec_name(std::string_view text) {
  const std::string word = platform::ascii_lower(platform::trim_unicode_space(text));
  if (word == "av1") return VideoCodec::Av1;
  if (word == "hevc" || word == "h265") return VideoCodec::Hevc;
  if (word == "h264") return VideoCodec::H264;
  if (word == "mjpeg" || word == "jpeg") return VideoCodec::Mjpeg;
  if (word == "rle") return VideoCodec::Rle;
  if (word == "vp8") return VideoCodec::Vp8;
  return std::nullopt;
}

std::string codec_names(const CodecList& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += protocol::name(list[i].codec);
  }
  return out + "]";
}

Result<CodecSupport> describe_codec_choice(VideoCodec codec, const CodecList& list) {
  // Rle is accepted before the search, so the list need not contain it.
  if (codec == VideoCodec::Rle) return CodecSupport{VideoCodec::Rle, CodecTier::Software};
  const auto found = std::find_if(list.begin(), list.end(),
                                  [codec](const CodecSupport& s) { return s.codec == codec; });
  if (found != list.end()) return *found;
  return Error(refusal_text(codec, list));
}

std::optional<VideoCodec> CodecPreference::decode(uint8_t cell) {
  // Zero is kept for "no codec", so encode stores the enumerator plus one. Cell 1 therefore gives
  // back the enumerator of value 0, which would otherwise look like an empty cell.
  if (cell == 0) return std::nullopt;
  return static_cast<VideoCodec>(cell - 1);
}

CodecList CodecPreference::list_for(VideoCodec codec) const {
  // The probe is run here only for H264; the other codecs are judged by the software list without
  // it.
  return codec == VideoCodec::H264 ? probe_() : software_codecs();
}

Status CodecPreference::pin(VideoCodec codec) {
  // A refusal returns before the store, so an earlier pin survives it.
  TAVREN_RETURN_IF_ERROR(describe_codec_choice(codec, list_for(codec)));
  pinned_.store(encode(codec));
  return success();
}

Status CodecPreference::check_remembered(std::optional<VideoCodec> codec) {
  if (!codec) {
    remembered_.store(0);
    return success();
  }
  auto choice = describe_codec_choice(*codec, list_for(*codec));
  if (!choice.ok()) {
    // Unlike a refused pin, a refused codec here also wipes the cell, so a choice left from an
    // earlier session cannot be advertised in its place.
    remembered_.store(0);
    return std::move(choice).error();
  }
  remembered_.store(encode(*codec));
  return success();
}

// Gives a list of one codec, with the tier found in the searched list. If the codec is not there,
// it warns and offers the probe's whole list, so a choice that cannot be honoured widens the offer
// and does not fail the session.
CodecList CodecPreference::alone(VideoCodec codec) const {
  if (codec == VideoCodec::Rle) return {{VideoCodec::Rle, CodecTier::Software}};
  const CodecList searched = list_for(codec);
  const auto found = std::find_if(searched.begin(), searched.end(),
                                  [codec](const CodecSupport& s) { return s.codec == codec; });
  if (found != searched.end()) return {*found};
  warn_not_decodable(codec, searched);
  return probe_();
}

CodecList CodecPreference::advertised(const SettingReader& read) const {
  if (const auto pin = pinned()) return alone(*pin);
  if (const auto value = read(kCodecVariable)) {
    const std::string_view trimmed = platform::trim_unicode_space(*value);
    // A variable that is present settles the matter even when blank, "auto" or unrecognized: all
    // three give the full probe list, and the remembered codec is not consulted. With Vp8
    // remembered and the variable set to " AUTO ", the probe's list is offered, not Vp8 alone.
    if (trimmed.empty() || platform::iequals_ascii(trimmed, "auto")) return probe_();
    const auto codec = parse_codec_name(trimmed);
    if (!codec) {
      log::warn(
          log::kCodecPrefsTarget,
          fmt::format("TAVREN_CLIENT_CODEC={} not recognized; using auto", quote_text(trimmed)));
      return probe_();
    }
    return alone(*codec);
  }
  if (const auto codec = remembered()) return alone(*codec);
  return probe_();
}

CodecPreference& codec_preference() {
  // Built on first use; C++ makes that initialization happen once even when threads race to it.
  static CodecPreference preference;
  return preference;
}

Status pin_codec(VideoCodec codec) {
  return codec_preference().pin(codec);
}

Status check_remembered_codec(std::optional<VideoCodec> codec) {
  return codec_preference().check_remembered(codec);
}

CodecList codec_from_env() {
  return codec_preference().advertised(process_setting_reader());
}

}  // namespace tavren::client
