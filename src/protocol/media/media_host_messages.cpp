#include "protocol/media/media_host_messages.hpp"

#include <algorithm>

#include "protocol/overloaded.hpp"

namespace tavren::protocol {
namespace {

constexpr uint32_t kClientMessageVariants = 13;
constexpr uint32_t kHostMessageVariants = 11;
constexpr uint32_t kFullResolutionNumber = 12;

uint32_t variant_number(const ClientToMediaHost& message) {
  const auto index = static_cast<uint32_t>(message.message.index());
  // Every member keeps its wire number except the last, which follows the unsent 11.
  return index < 11 ? index : kFullResolutionNumber;
}

}  // namespace

std::string_view name(NatMapping mapping) {
  switch (mapping) {
    case NatMapping::EndpointIndependent:
      return "endpoint_independent";
    case NatMapping::PortDependent:
      return "port_dependent";
    case NatMapping::AddressChanges:
      return "address_changes";
    case NatMapping::Unknown:
      return "unknown";
    case NatMapping::Other:
      return "other";
  }
  return "?";
}

std::string_view name(LinkClass link) {
  switch (link) {
    case LinkClass::Unknown:
      return "Unknown";
    case LinkClass::Clean:
      return "Clean";
    case LinkClass::Congested:
      return "Congested";
    case LinkClass::Lossy:
      return "Lossy";
  }
  return "?";
}

Join make_join(const JoinContext& context) {
  const JoinPreferences& prefs = context.preferences;
  const bool viewing = !context.capture_run;
  Join join;
  join.build = context.build;
  join.session = context.session;
  join.media_token = context.media_token;
  if (viewing) {
    join.requested_size = context.requested_size;
    if (context.window_client_size != 0) {
      join.window_size = PixelSize{static_cast<uint32_t>(context.window_client_size >> 32),
                                   static_cast<uint32_t>(context.window_client_size)};
    }
    join.max_fps = prefs.max_fps != 0 ? prefs.max_fps : 30;
  }
  join.ten_bit = prefs.ten_bit == 1 && (!viewing || context.gpu_supports_ten_bit);
  join.max_monitors = prefs.max_monitors == 0 ? 1 : std::clamp<uint16_t>(prefs.max_monitors, 1, 4);
  join.reduce_color = prefs.reduce_color == 1;
  join.codecs = context.codecs;
  join.datagrams = context.datagrams;
  join.reserved_limit = std::nullopt;
  join.reserved_flag = true;
  join.candidates = context.candidates;
  join.mapping = context.mapping;
  join.full_resolution = prefs.full_resolution != 2;
  return join;
}

uint64_t encoded_size(NatMapping) {
  return 4;
}
void encode(Writer& w, NatMapping mapping) {
  w.variant(static_cast<uint32_t>(mapping));
}
void decode(Reader& r, NatMapping& mapping) {
  decode_enum(r, mapping, 5);
}

uint64_t encoded_size(const BurstReport&) {
  return 16;
}
void encode(Writer& w, const BurstReport& report) {
  w.u32(report.longest_run);
  w.u32(report.missing);
  w.u32(report.expected);
  w.u32(report.abandoned);
}
void decode(Reader& r, BurstReport& report) {
  report.longest_run = r.u32();
  report.missing = r.u32();
  report.expected = r.u32();
  report.abandoned = r.u32();
}

uint64_t encoded_size(const Join& join) {
  return encoded_size(join.build) + encoded_size(join.session) + encoded_size(join.media_token) +
         encoded_size(join.requested_size) + encoded_size(join.window_size) +
         encoded_size(join.max_fps) + 1 + 2 + 1 + encoded_size(join.codecs) + 1 +
         encoded_size(join.reserved_limit) + 1 + encoded_size(join.candidates) +
         encoded_size(join.mapping) + 1;
}
void encode(Writer& w, const Join& join) {
  encode(w, join.build);
  encode(w, join.session);
  encode(w, join.media_token);
  encode(w, join.requested_size);
  encode(w, join.window_size);
  encode(w, join.max_fps);
  encode(w, join.ten_bit);
  encode(w, join.max_monitors);
  encode(w, join.reduce_color);
  encode(w, join.codecs);
  encode(w, join.datagrams);
  encode(w, join.reserved_limit);
  encode(w, join.reserved_flag);
  encode(w, join.candidates);
  encode(w, join.mapping);
  encode(w, join.full_resolution);
}
void decode(Reader& r, Join& join) {
  decode(r, join.build);
  decode(r, join.session);
  decode(r, join.media_token);
  decode(r, join.requested_size);
  decode(r, join.window_size);
  decode(r, join.max_fps);
  decode(r, join.ten_bit);
  decode(r, join.max_monitors);
  decode(r, join.reduce_color);
  decode(r, join.codecs);
  decode(r, join.datagrams);
  decode(r, join.reserved_limit);
  decode(r, join.reserved_flag);
  decode(r, join.candidates);
  decode(r, join.mapping);
  decode(r, join.full_resolution);
}

uint64_t encoded_size(const LinkReport& report) {
  return 4 + 4 + 4 + 4 + encoded_size(report.min_delay_ms) + encoded_size(report.burst_reported) +
         1 + 4 + 8 + 4;
}
void encode(Writer& w, const LinkReport& report) {
  encode(w, report.loss);
  encode(w, report.goodput_kbps);
  encode(w, report.received_kbps);
  encode(w, report.rtt_ms);
  encode(w, report.min_delay_ms);
  encode(w, report.burst_reported);
  encode(w, report.audio_loss_pct);
  encode(w, report.decoder_stalls);
  encode(w, report.bytes);
  encode(w, report.interval_ms);
}
void decode(Reader& r, LinkReport& report) {
  decode(r, report.loss);
  decode(r, report.goodput_kbps);
  decode(r, report.received_kbps);
  decode(r, report.rtt_ms);
  decode(r, report.min_delay_ms);
  decode(r, report.burst_reported);
  decode(r, report.audio_loss_pct);
  decode(r, report.decoder_stalls);
  decode(r, report.bytes);
  decode(r, report.interval_ms);
}

namespace {

using C = ClientToMediaHost;

uint64_t payload_size(const C::Audio& m) {
  return encoded_size(m.packet);
}
uint64_t payload_size(const C::Input& m) {
  return encoded_size(m.event);
}
uint64_t payload_size(const C::Bye&) {
  return 0;
}
uint64_t payload_size(const C::RequestKeyframe&) {
  return 0;
}
uint64_t payload_size(const C::Clipboard& m) {
  return encoded_size(m.text);
}
uint64_t payload_size(const C::RenderTarget&) {
  return 10;
}
uint64_t payload_size(const C::AudioEnabled&) {
  return 1;
}
uint64_t payload_size(const C::FrameRateCap& m) {
  return encoded_size(m.cap);
}
uint64_t payload_size(const C::Echo&) {
  return 8;
}
uint64_t payload_size(const C::FullResolution&) {
  return 1;
}
template <typename Record>
uint64_t payload_size(const Record& record) {
  return encoded_size(record);
}

void encode_payload(Writer& w, const C::Audio& m) {
  encode(w, m.packet);
}
void encode_payload(Writer& w, const C::Input& m) {
  encode(w, m.event);
}
void encode_payload(Writer&, const C::Bye&) {}
void encode_payload(Writer&, const C::RequestKeyframe&) {}
void encode_payload(Writer& w, const C::Clipboard& m) {
  w.text(m.text);
}
void encode_payload(Writer& w, const C::RenderTarget& m) {
  w.u32(m.width);
  w.u32(m.height);
  w.u16(m.monitor);
}
void encode_payload(Writer& w, const C::AudioEnabled& m) {
  w.boolean(m.enabled);
}
void encode_payload(Writer& w, const C::FrameRateCap& m) {
  encode(w, m.cap);
}
void encode_payload(Writer& w, const C::Echo& m) {
  w.u64(m.token);
}
void encode_payload(Writer& w, const C::FullResolution& m) {
  w.boolean(m.enabled);
}
template <typename Record>
void encode_payload(Writer& w, const Record& record) {
  encode(w, record);
}

void decode(Reader& r, C::Audio& m) {
  decode(r, m.packet);
}
void decode(Reader& r, C::Input& m) {
  decode(r, m.event);
}
void decode(Reader&, C::Bye&) {}
void decode(Reader&, C::RequestKeyframe&) {}
void decode(Reader& r, C::Clipboard& m) {
  m.text = r.text();
}
void decode(Reader& r, C::RenderTarget& m) {
  m.width = r.u32();
  m.height = r.u32();
  m.monitor = r.u16();
}
void decode(Reader& r, C::AudioEnabled& m) {
  m.enabled = r.boolean();
}
void decode(Reader& r, C::FrameRateCap& m) {
  decode(r, m.cap);
}
void decode(Reader& r, C::Echo& m) {
  m.token = r.u64();
}
void decode(Reader& r, C::FullResolution& m) {
  m.enabled = r.boolean();
}

template <typename Variant>
void emplace_decoded(Reader& r, ClientToMediaHost& message) {
  Variant value{};
  decode(r, value);
  if (r.ok()) message.message = std::move(value);
}

}  // namespace

uint64_t encoded_size(const ClientToMediaHost& message) {
  return 4 + std::visit([](const auto& m) { return payload_size(m); }, message.message);
}
void encode(Writer& w, const ClientToMediaHost& message) {
  w.variant(variant_number(message));
  std::visit([&](const auto& m) { encode_payload(w, m); }, message.message);
}
void decode(Reader& r, ClientToMediaHost& message) {
  const uint32_t number = r.variant(kClientMessageVariants);
  switch (number) {
    case 0:
      return emplace_decoded<Join>(r, message);
    case 1:
      return emplace_decoded<LinkReport>(r, message);
    case 2:
      return emplace_decoded<C::Audio>(r, message);
    case 3:
      return emplace_decoded<C::Input>(r, message);
    case 4:
      return emplace_decoded<C::Bye>(r, message);
    case 5:
      return emplace_decoded<C::RequestKeyframe>(r, message);
    case 6:
      return emplace_decoded<C::Clipboard>(r, message);
    case 7:
      return emplace_decoded<C::RenderTarget>(r, message);
    case 8:
      return emplace_decoded<C::AudioEnabled>(r, message);
    case 9:
      return emplace_decoded<C::FrameRateCap>(r, message);
    case 10:
      return emplace_decoded<C::Echo>(r, message);
    case 11:
      // Sent by other clients only; this side has no representation for it.
      return r.fail(DecodeError::invalid_variant(number, kClientMessageVariants));
    case 12:
      return emplace_decoded<C::FullResolution>(r, message);
    default:
      return;  // already failed
  }
}

uint64_t encoded_size(ClipboardDirection) {
  return 4;
}
void encode(Writer& w, ClipboardDirection direction) {
  w.variant(static_cast<uint32_t>(direction));
}
void decode(Reader& r, ClipboardDirection& direction) {
  decode_enum(r, direction, 4);
}

uint64_t encoded_size(AccessMode) {
  return 4;
}
void encode(Writer& w, AccessMode mode) {
  w.variant(static_cast<uint32_t>(mode));
}
void decode(Reader& r, AccessMode& mode) {
  decode_enum(r, mode, 3);
}

namespace {

using H = MediaHostToClient;

uint64_t payload_size(const H::Accepted& m) {
  return encoded_size(m.build) + 3 + 4 + 4 + encoded_size(m.monitors) + encoded_size(m.candidates);
}
uint64_t payload_size(const H::Clipboard& m) {
  return encoded_size(m.text);
}
uint64_t payload_size(const H::Packet& m) {
  return encoded_size(m.packet);
}
uint64_t payload_size(const H::Audio& m) {
  return encoded_size(m.packet);
}
uint64_t payload_size(const H::Error& m) {
  return encoded_size(m.text);
}
uint64_t payload_size(const H::End&) {
  return 0;
}
uint64_t payload_size(const H::EchoReply&) {
  return 8;
}
uint64_t payload_size(const H::CursorShape& m) {
  return 8 + 2 * 4 + encoded_size(m.rgba);
}
uint64_t payload_size(const H::CursorState&) {
  return 8 + 2 + 2 + 1;
}
uint64_t payload_size(const H::CursorEmbedded&) {
  return 1;
}
uint64_t payload_size(const H::HostDisplayChanged&) {
  return 2 + 4 + 4;
}

void encode_payload(Writer& w, const H::Accepted& m) {
  w.text(m.build);
  w.boolean(m.ten_bit);
  w.boolean(m.datagram_video);
  w.boolean(m.datagram_audio);
  encode(w, m.clipboard);
  encode(w, m.folder);
  encode(w, m.monitors);
  encode(w, m.candidates);
}
void encode_payload(Writer& w, const H::Clipboard& m) {
  w.text(m.text);
}
void encode_payload(Writer& w, const H::Packet& m) {
  encode(w, m.packet);
}
void encode_payload(Writer& w, const H::Audio& m) {
  encode(w, m.packet);
}
void encode_payload(Writer& w, const H::Error& m) {
  w.text(m.text);
}
void encode_payload(Writer&, const H::End&) {}
void encode_payload(Writer& w, const H::EchoReply& m) {
  w.u64(m.token);
}
void encode_payload(Writer& w, const H::CursorShape& m) {
  w.u64(m.serial);
  w.u16(m.width);
  w.u16(m.height);
  w.u16(m.hotspot_x);
  w.u16(m.hotspot_y);
  w.bytes(m.rgba);
}
void encode_payload(Writer& w, const H::CursorState& m) {
  w.u64(m.serial);
  w.u16(m.x);
  w.u16(m.y);
  w.boolean(m.visible);
}
void encode_payload(Writer& w, const H::CursorEmbedded& m) {
  w.boolean(m.embedded);
}
void encode_payload(Writer& w, const H::HostDisplayChanged& m) {
  w.u16(m.monitor_id);
  w.u32(m.width);
  w.u32(m.height);
}

void decode(Reader& r, H::Accepted& m) {
  m.build = r.text();
  m.ten_bit = r.boolean();
  m.datagram_video = r.boolean();
  m.datagram_audio = r.boolean();
  decode(r, m.clipboard);
  decode(r, m.folder);
  decode(r, m.monitors);
  decode(r, m.candidates);
}
void decode(Reader& r, H::Clipboard& m) {
  m.text = r.text();
}
void decode(Reader& r, H::Packet& m) {
  decode(r, m.packet);
}
void decode(Reader& r, H::Audio& m) {
  decode(r, m.packet);
}
void decode(Reader& r, H::Error& m) {
  m.text = r.text();
}
void decode(Reader&, H::End&) {}
void decode(Reader& r, H::EchoReply& m) {
  m.token = r.u64();
}
void decode(Reader& r, H::CursorShape& m) {
  m.serial = r.u64();
  m.width = r.u16();
  m.height = r.u16();
  m.hotspot_x = r.u16();
  m.hotspot_y = r.u16();
  m.rgba = r.bytes();
}
void decode(Reader& r, H::CursorState& m) {
  m.serial = r.u64();
  m.x = r.u16();
  m.y = r.u16();
  m.visible = r.boolean();
}
void decode(Reader& r, H::CursorEmbedded& m) {
  m.embedded = r.boolean();
}
void decode(Reader& r, H::HostDisplayChanged& m) {
  m.monitor_id = r.u16();
  m.width = r.u32();
  m.height = r.u32();
}

template <typename Variant>
void emplace_decoded(Reader& r, MediaHostToClient& message) {
  Variant value{};
  decode(r, value);
  if (r.ok()) message.message = std::move(value);
}

// Decodes variant `I` of the host message's choice, when `number` names it.
template <size_t I = 0>
void decode_host_variant(Reader& r, H& message, uint32_t number) {
  if constexpr (I < std::variant_size_v<decltype(H::message)>) {
    if (number == I) {
      return emplace_decoded<std::variant_alternative_t<I, decltype(H::message)>>(r, message);
    }
    decode_host_variant<I + 1>(r, message, number);
  }
}

}  // namespace

uint64_t encoded_size(const MediaHostToClient& message) {
  return 4 + std::visit([](const auto& m) { return payload_size(m); }, message.message);
}
void encode(Writer& w, const MediaHostToClient& message) {
  w.variant(static_cast<uint32_t>(message.message.index()));
  std::visit([&](const auto& m) { encode_payload(w, m); }, message.message);
}
void decode(Reader& r, MediaHostToClient& message) {
  const uint32_t number = r.variant(kHostMessageVariants);
  if (r.ok()) decode_host_variant(r, message, number);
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
