/*
 * Turns setting texts, fetched through the reader passed in, into media settings. The wider
 * readers build on the narrower ones, so captures and windows interpret shared settings alike.
 */
#include "client/media_settings.hpp"

#include "media/decode/capture_paths.hpp"
#include "media/decode/planar_readback.hpp"
#include "session/direct_path/direct_path_retry.hpp"

namespace tavren::client {

media::AvcodecSettings read_decoder_settings(const SettingReader& read) {
  media::AvcodecSettings settings;
  settings.force_software = read("TAVREN_H264_FORCE_SOFTWARE").has_value();
  settings.zero_copy = media::zero_copy_enabled(read("TAVREN_ZEROCOPY"));
  return settings;
}

MediaSettings read_media_settings(const SettingReader& read) {
  MediaSettings settings;
  settings.decoder = read_decoder_settings(read);
  settings.p2p_media = session::p2p_media_enabled(read("TAVREN_P2P_MEDIA"));
  // Kept in a named local because the view passed to the parser points into this string.
  const auto frames = read("TAVREN_CAPTURE_FRAMES");
  settings.capture_frames =
      media::parse_capture_frames(frames ? std::optional<std::string_view>(*frames) : std::nullopt);
  return settings;
}

MediaSettings read_window_media_settings(const SettingReader& read) {
  MediaSettings settings = read_media_settings(read);
  // The playback texts are handed on as read, without being parsed here.
  settings.playback = {read("TAVREN_CLIENT_AUDIO_RESAMPLE"), read("TAVREN_CLIENT_AUDIO_RATE_PPM")};
  return settings;
}

}  // namespace tavren::client
