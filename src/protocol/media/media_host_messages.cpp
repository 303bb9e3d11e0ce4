/*
 * Builds the viewer's opening request from session state and preferences, and converts stream
 * messages to and from bytes.
 */
#include "protocol/media/media_host_messages.hpp"

#include <algorithm>

namespace tavren::protocol {

std::string_view name(NatMapping mapping) {
  return enumerator_name(mapping);
}

std::string_view name(LinkClass link) {
  return enumerator_name(link);
}

Join make_join(const JoinContext& context) {
  const JoinPreferences& prefs = context.preferences;
  // A capture run leaves the requested size, window size and frame rate absent.
  const bool viewing = !context.capture_run;
  Join join;
  join.build = context.build;
  join.session = context.session;
  join.media_token = context.media_token;
  if (viewing) {
    join.requested_size = context.requested_size;
    if (context.window_client_size != 0) {
      // Unpacks both halves: 1280 * 2^32 + 720 gives 1280 by 720.
      join.window_size = PixelSize{static_cast<uint32_t>(context.window_client_size >> 32),
                                   static_cast<uint32_t>(context.window_client_size)};
    }
    join.max_fps = prefs.max_fps != 0 ? prefs.max_fps : 30;
  }
  // Unset counts as off here. A viewing session also needs GPU support; a capture run does not.
  join.ten_bit = prefs.ten_bit == 1 && (!viewing || context.gpu_supports_ten_bit);
  // Unset means one monitor; larger wishes are capped, so 9 becomes 4.
  join.max_monitors = prefs.max_monitors == 0 ? 1 : std::clamp<uint16_t>(prefs.max_monitors, 1, 4);
  join.reduce_color = prefs.reduce_color == 1;
  join.codecs = context.codecs;
  join.datagrams = context.datagrams;
  join.reserved_limit = std::nullopt;
  join.reserved_flag = true;
  join.candidates = context.candidates;
  join.mapping = context.mapping;
  // Unlike the other switches, unset counts as on: 0 and 1 give true, only 2 gives false.
  join.full_resolution = prefs.full_resolution != 2;
  return join;
}

std::vector<uint8_t> client_message_to_bytes(const ClientToMediaHost& message) {
  return encode(message);
}

Result<MediaHostToClient> decode_host_message(std::span<const uint8_t> frame) {
  return decode<MediaHostToClient>(frame);
}

Result<MediaHostToClient> decode_host_message(std::vector<uint8_t>&& frame) {
  return decode<MediaHostToClient>(std::move(frame));
}

}  // namespace tavren::protocol
