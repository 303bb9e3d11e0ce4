#pragma once

// The messages of the media stream, one type per direction, in the fixed-width binary
// encoding, and the values the viewer puts into its opening request.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/binary/binary.hpp"
#include "protocol/codec.hpp"
#include "protocol/identifiers.hpp"
#include "protocol/media/input_event.hpp"
#include "protocol/media/media_records.hpp"
#include "protocol/stun/candidate.hpp"

namespace tavren::protocol {

// How the viewer socket's NAT maps addresses, as the relay check classified it.
enum class NatMapping : uint32_t {
  EndpointIndependent = 0,
  PortDependent = 1,
  AddressChanges = 2,
  Unknown = 3,
  Other = 4,
};
inline constexpr auto kNatMappingNames = std::to_array<std::string_view>(
    {"endpoint_independent", "port_dependent", "address_changes", "unknown", "other"});
constexpr std::span<const std::string_view> enumerator_names(NatMapping) {
  return kNatMappingNames;
}
// "endpoint_independent", "port_dependent", "address_changes", "unknown", "other".
std::string_view name(NatMapping mapping);

// The datagram receiver's latest loss-burst report.
struct BurstReport {
  uint32_t longest_run = 0;
  uint32_t missing = 0;
  uint32_t expected = 0;
  uint32_t abandoned = 0;

  friend bool operator==(const BurstReport&, const BurstReport&) = default;
};
void fields(auto& v, MaybeConst<BurstReport> auto& b) {
  v.record("BurstReport");
  v("longest_run", b.longest_run);
  v("missing", b.missing);
  v("expected", b.expected);
  v("abandoned", b.abandoned);
}

// The class the link classifier gives the connection.
enum class LinkClass : uint8_t { Unknown, Clean, Congested, Lossy };
inline constexpr auto kLinkClassNames =
    std::to_array<std::string_view>({"Unknown", "Clean", "Congested", "Lossy"});
constexpr std::span<const std::string_view> enumerator_names(LinkClass) {
  return kLinkClassNames;
}
std::string_view name(LinkClass link);

// A width and a height in pixels.
using PixelSize = std::pair<uint32_t, uint32_t>;

// The opening request of a media session.
struct Join {
  std::string build;
  SessionId session;
  std::string media_token;
  std::optional<PixelSize> requested_size;
  std::optional<PixelSize> window_size;
  std::optional<uint32_t> max_fps;
  bool ten_bit = false;
  uint16_t max_monitors = 1;
  bool reduce_color = false;
  std::vector<CodecSupport> codecs;
  bool datagrams = false;
  std::optional<uint32_t> reserved_limit;  // always absent
  bool reserved_flag = true;               // always true
  std::vector<Candidate> candidates;
  std::optional<NatMapping> mapping;
  bool full_resolution = true;

  friend bool operator==(const Join&, const Join&) = default;
};
void fields(auto& v, MaybeConst<Join> auto& j) {
  v.record("Join");
  v("build", j.build);
  v("session", j.session);
  v.secret("media_token", j.media_token);
  v("requested_size", j.requested_size);
  v("window_size", j.window_size);
  v("max_fps", j.max_fps);
  v("ten_bit", j.ten_bit);
  v("max_monitors", j.max_monitors);
  v("reduce_color", j.reduce_color);
  v("codecs", j.codecs);
  v("datagrams", j.datagrams);
  v("reserved_limit", j.reserved_limit);
  v("reserved_flag", j.reserved_flag);
  v("candidates", j.candidates);
  v("mapping", j.mapping);
  v("full_resolution", j.full_resolution);
}

// The viewer preferences Join reads: 0 = unset; for the tri-states 1 = on, 2 = off.
struct JoinPreferences {
  uint32_t max_fps = 0;
  uint16_t max_monitors = 0;
  uint8_t ten_bit = 0;
  uint8_t reduce_color = 0;
  uint8_t full_resolution = 0;
};

// What the session knows when it opens the media stream.
struct JoinContext {
  std::string build;
  SessionId session;
  std::string media_token;
  bool capture_run = false;
  PixelSize requested_size{};       // what the viewer asked its window to be
  uint64_t window_client_size = 0;  // width in the high 32 bits, height low; 0 = no window
  JoinPreferences preferences;
  bool gpu_supports_ten_bit = false;
  std::vector<CodecSupport> codecs;  // in order of preference
  bool datagrams = false;
  std::vector<Candidate> candidates;
  std::optional<NatMapping> mapping;  // only when the relay check found a reflexive address
};

Join make_join(const JoinContext& context);

// The periodic link report.
struct LinkReport {
  float loss = 0;  // fraction lost since the last report, 0..1
  uint32_t goodput_kbps = 0;
  uint32_t received_kbps = 0;
  uint32_t rtt_ms = 0;
  std::optional<int32_t> min_delay_ms;
  std::optional<BurstReport> burst_reported;
  uint8_t audio_loss_pct = 0;
  uint32_t decoder_stalls = 0;
  uint64_t bytes = 0;
  uint32_t interval_ms = 0;

  friend bool operator==(const LinkReport&, const LinkReport&) = default;
};
void fields(auto& v, MaybeConst<LinkReport> auto& r) {
  v.record("LinkReport");
  v("loss", r.loss);
  v("goodput_kbps", r.goodput_kbps);
  v("received_kbps", r.received_kbps);
  v("rtt_ms", r.rtt_ms);
  v("min_delay_ms", r.min_delay_ms);
  v("burst_reported", r.burst_reported);
  v("audio_loss_pct", r.audio_loss_pct);
  v("decoder_stalls", r.decoder_stalls);
  v("bytes", r.bytes);
  v("interval_ms", r.interval_ms);
}

// The variants live outside the message type, which names them as members: a nested
// class with member initialisers cannot be a default-constructed std::variant member.
namespace client_message {

struct Audio {
  AudioPacket packet;
  friend bool operator==(const Audio&, const Audio&) = default;
};
void fields(auto& v, MaybeConst<Audio> auto& m) {
  v.wrapper("Audio");
  v("packet", m.packet);
}

struct Input {
  InputEvent event;
  friend bool operator==(const Input&, const Input&) = default;
};
void fields(auto& v, MaybeConst<Input> auto& m) {
  v.wrapper("Input");
  v("event", m.event);
}

struct Bye {
  friend bool operator==(const Bye&, const Bye&) = default;
};
void fields(auto& v, MaybeConst<Bye> auto&) {
  v.record("Bye");
}

struct RequestKeyframe {
  friend bool operator==(const RequestKeyframe&, const RequestKeyframe&) = default;
};
void fields(auto& v, MaybeConst<RequestKeyframe> auto&) {
  v.record("RequestKeyframe");
}

struct Clipboard {
  std::string text;
  friend bool operator==(const Clipboard&, const Clipboard&) = default;
};
void fields(auto& v, MaybeConst<Clipboard> auto& m) {
  v.wrapper("Clipboard");
  v.secret("text", m.text);
}

struct RenderTarget {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t monitor = 0;
  friend bool operator==(const RenderTarget&, const RenderTarget&) = default;
};
void fields(auto& v, MaybeConst<RenderTarget> auto& m) {
  v.record("RenderTarget");
  v("width", m.width);
  v("height", m.height);
  v("monitor", m.monitor);
}

struct AudioEnabled {
  bool enabled = false;
  friend bool operator==(const AudioEnabled&, const AudioEnabled&) = default;
};
void fields(auto& v, MaybeConst<AudioEnabled> auto& m) {
  v.wrapper("AudioEnabled");
  v("enabled", m.enabled);
}

struct FrameRateCap {
  std::optional<uint32_t> cap;
  friend bool operator==(const FrameRateCap&, const FrameRateCap&) = default;
};
void fields(auto& v, MaybeConst<FrameRateCap> auto& m) {
  v.wrapper("FrameRateCap");
  v("cap", m.cap);
}

struct Echo {
  uint64_t token = 0;
  friend bool operator==(const Echo&, const Echo&) = default;
};
void fields(auto& v, MaybeConst<Echo> auto& m) {
  v.record("Echo");
  v("token", m.token);
}

struct FullResolution {
  bool enabled = false;
  friend bool operator==(const FullResolution&, const FullResolution&) = default;
};
void fields(auto& v, MaybeConst<FullResolution> auto& m) {
  v.wrapper("FullResolution");
  v("enabled", m.enabled);
}

}  // namespace client_message

// A message from the viewer to the media host.
struct ClientToMediaHost {
  using Audio = client_message::Audio;
  using Input = client_message::Input;
  using Bye = client_message::Bye;
  using RequestKeyframe = client_message::RequestKeyframe;
  using Clipboard = client_message::Clipboard;
  using RenderTarget = client_message::RenderTarget;
  using AudioEnabled = client_message::AudioEnabled;
  using FrameRateCap = client_message::FrameRateCap;
  using Echo = client_message::Echo;
  using FullResolution = client_message::FullResolution;

  // Variant 11 of the wire choice is never sent by the viewer and has no member here.
  std::variant<Join, LinkReport, Audio, Input, Bye, RequestKeyframe, Clipboard, RenderTarget,
               AudioEnabled, FrameRateCap, Echo, FullResolution>
      message;

  friend bool operator==(const ClientToMediaHost&, const ClientToMediaHost&) = default;
};
void fields(auto& v, MaybeConst<ClientToMediaHost> auto& m) {
  v.choice(m.message, Unheld<11>{});
}

enum class ClipboardDirection : uint32_t { None = 0, HostToClient = 1, ClientToHost = 2, Both = 3 };
inline constexpr auto kClipboardDirectionNames =
    std::to_array<std::string_view>({"None", "HostToClient", "ClientToHost", "Both"});
constexpr std::span<const std::string_view> enumerator_names(ClipboardDirection) {
  return kClipboardDirectionNames;
}
enum class AccessMode : uint32_t { None = 0, ReadOnly = 1, ReadWrite = 2 };
inline constexpr auto kAccessModeNames =
    std::to_array<std::string_view>({"None", "ReadOnly", "ReadWrite"});
constexpr std::span<const std::string_view> enumerator_names(AccessMode) {
  return kAccessModeNames;
}

// The variants live outside the message type, which names them as members: a nested
// class with member initialisers cannot be a default-constructed std::variant member.
namespace host_message {

struct Accepted {
  std::string build;
  bool ten_bit = false;
  bool datagram_video = false;
  bool datagram_audio = false;
  ClipboardDirection clipboard = ClipboardDirection::None;
  AccessMode folder = AccessMode::None;
  std::vector<MonitorInfo> monitors;
  std::vector<Candidate> candidates;
  friend bool operator==(const Accepted&, const Accepted&) = default;
};
void fields(auto& v, MaybeConst<Accepted> auto& m) {
  v.record("Accepted");
  v("build", m.build);
  v("ten_bit", m.ten_bit);
  v("datagram_video", m.datagram_video);
  v("datagram_audio", m.datagram_audio);
  v("clipboard", m.clipboard);
  v("folder", m.folder);
  v("monitors", m.monitors);
  v("candidates", m.candidates);
}

struct Clipboard {
  std::string text;
  friend bool operator==(const Clipboard&, const Clipboard&) = default;
};
void fields(auto& v, MaybeConst<Clipboard> auto& m) {
  v.wrapper("Clipboard");
  v.secret("text", m.text);
}

struct Packet {
  EncodedPacket packet;
  friend bool operator==(const Packet&, const Packet&) = default;
};
void fields(auto& v, MaybeConst<Packet> auto& m) {
  v.wrapper("Packet");
  v("packet", m.packet);
}

struct Audio {
  AudioPacket packet;
  friend bool operator==(const Audio&, const Audio&) = default;
};
void fields(auto& v, MaybeConst<Audio> auto& m) {
  v.wrapper("Audio");
  v("packet", m.packet);
}

struct Error {
  std::string text;
  friend bool operator==(const Error&, const Error&) = default;
};
void fields(auto& v, MaybeConst<Error> auto& m) {
  v.wrapper("Error");
  v("text", m.text);
}

struct End {
  friend bool operator==(const End&, const End&) = default;
};
void fields(auto& v, MaybeConst<End> auto&) {
  v.record("End");
}

struct EchoReply {
  uint64_t token = 0;
  friend bool operator==(const EchoReply&, const EchoReply&) = default;
};
void fields(auto& v, MaybeConst<EchoReply> auto& m) {
  v.record("EchoReply");
  v("token", m.token);
}

struct CursorShape {
  uint64_t serial = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t hotspot_x = 0;
  uint16_t hotspot_y = 0;
  std::vector<uint8_t> rgba;
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};
void fields(auto& v, MaybeConst<CursorShape> auto& m) {
  v.record("CursorShape");
  v("serial", m.serial);
  v("width", m.width);
  v("height", m.height);
  v("hotspot_x", m.hotspot_x);
  v("hotspot_y", m.hotspot_y);
  v("rgba", m.rgba);
}

struct CursorState {
  uint64_t serial = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  bool visible = false;
  friend bool operator==(const CursorState&, const CursorState&) = default;
};
void fields(auto& v, MaybeConst<CursorState> auto& m) {
  v.record("CursorState");
  v("serial", m.serial);
  v("x", m.x);
  v("y", m.y);
  v("visible", m.visible);
}

struct CursorEmbedded {
  bool embedded = false;
  friend bool operator==(const CursorEmbedded&, const CursorEmbedded&) = default;
};
void fields(auto& v, MaybeConst<CursorEmbedded> auto& m) {
  v.record("CursorEmbedded");
  v("embedded", m.embedded);
}

struct HostDisplayChanged {
  uint16_t monitor_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const HostDisplayChanged&, const HostDisplayChanged&) = default;
};
void fields(auto& v, MaybeConst<HostDisplayChanged> auto& m) {
  v.record("HostDisplayChanged");
  v("monitor_id", m.monitor_id);
  v("width", m.width);
  v("height", m.height);
}

}  // namespace host_message

// A message from the media host to the viewer.
struct MediaHostToClient {
  using Accepted = host_message::Accepted;
  using Clipboard = host_message::Clipboard;
  using Packet = host_message::Packet;
  using Audio = host_message::Audio;
  using Error = host_message::Error;
  using End = host_message::End;
  using EchoReply = host_message::EchoReply;
  using CursorShape = host_message::CursorShape;
  using CursorState = host_message::CursorState;
  using CursorEmbedded = host_message::CursorEmbedded;
  using HostDisplayChanged = host_message::HostDisplayChanged;

  std::variant<Accepted, Clipboard, Packet, Audio, Error, End, EchoReply, CursorShape, CursorState,
               CursorEmbedded, HostDisplayChanged>
      message;

  friend bool operator==(const MediaHostToClient&, const MediaHostToClient&) = default;
};
void fields(auto& v, MaybeConst<MediaHostToClient> auto& m) {
  v.choice(m.message);
}

// The encoded message, in a vector of exactly its size.
std::vector<uint8_t> client_message_to_bytes(const ClientToMediaHost& message);
// One message from the start of a frame; bytes after it are ignored. The second form
// takes the frame over, and a video packet's data then points into it.
Result<MediaHostToClient> decode_host_message(std::span<const uint8_t> frame);
Result<MediaHostToClient> decode_host_message(std::vector<uint8_t>&& frame);

}  // namespace tavren::protocol
