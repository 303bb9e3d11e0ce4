/*
 * Maps a stored codec name to the text shown for it by a linear scan of a fixed table, returning
 * an unmatched name, even an empty one, unchanged.
 */
#include "client_settings/codec_display_name.hpp"

#include <array>
#include <utility>

namespace tavren::client_settings {

std::string codec_display_name(std::string_view codec) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kNames{{
      {"h264", "H.264"},
      {"hevc", "HEVC"},
      {"av1", "AV1"},
      {"vp8", "VP8"},
      {"mjpeg", "MJPEG"},
  }};
  for (const auto& [stored, shown] : kNames) {
    if (codec == stored) return std::string(shown);
  }
  return std::string(codec);
}

}  // namespace tavren::client_settings
