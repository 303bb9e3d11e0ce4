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

// The class the link classifier gives the connection.
enum class LinkClass : uint8_t { Unknown, Clean, Congested, Lossy };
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

// The variants live outside the message type, which names them as members: a nested
// class with member initialisers cannot be a default-constructed std::variant member.
namespace client_message {

struct Audio {
  AudioPacket packet;
  friend bool operator==(const Audio&, const Audio&) = default;
};

struct Input {
  InputEvent event;
  friend bool operator==(const Input&, const Input&) = default;
};

struct Bye {
  friend bool operator==(const Bye&, const Bye&) = default;
};

struct RequestKeyframe {
  friend bool operator==(const RequestKeyframe&, const RequestKeyframe&) = default;
};

struct Clipboard {
  std::string text;
  friend bool operator==(const Clipboard&, const Clipboard&) = default;
};

struct RenderTarget {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t monitor = 0;
  friend bool operator==(const RenderTarget&, const RenderTarget&) = default;
};

struct AudioEnabled {
  bool enabled = false;
  friend bool operator==(const AudioEnabled&, const AudioEnabled&) = default;
};

struct FrameRateCap {
  std::optional<uint32_t> cap;
  friend bool operator==(const FrameRateCap&, const FrameRateCap&) = default;
};

struct Echo {
  uint64_t token = 0;
  friend bool operator==(const Echo&, const Echo&) = default;
};

struct FullResolution {
  bool enabled = false;
  friend bool operator==(const FullResolution&, const FullResolution&) = default;
};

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

enum class ClipboardDirection : uint32_t { None = 0, HostToClient = 1, ClientToHost = 2, Both = 3 };
enum class AccessMode : uint32_t { None = 0, ReadOnly = 1, ReadWrite = 2 };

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

struct Clipboard {
  std::string text;
  friend bool operator==(const Clipboard&, const Clipboard&) = default;
};

struct Packet {
  EncodedPacket packet;
  friend bool operator==(const Packet&, const Packet&) = default;
};

struct Audio {
  AudioPacket packet;
  friend bool operator==(const Audio&, const Audio&) = default;
};

struct Error {
  std::string text;
  friend bool operator==(const Error&, const Error&) = default;
};

struct End {
  friend bool operator==(const End&, const End&) = default;
};

struct EchoReply {
  uint64_t token = 0;
  friend bool operator==(const EchoReply&, const EchoReply&) = default;
};

struct CursorShape {
  uint64_t serial = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t hotspot_x = 0;
  uint16_t hotspot_y = 0;
  std::vector<uint8_t> rgba;
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

struct CursorState {
  uint64_t serial = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  bool visible = false;
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

struct CursorEmbedded {
  bool embedded = false;
  friend bool operator==(const CursorEmbedded&, const CursorEmbedded&) = default;
};

struct HostDisplayChanged {
  uint16_t monitor_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const HostDisplayChanged&, const HostDisplayChanged&) = default;
};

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

uint64_t encoded_size(NatMapping);
void encode(Writer& w, NatMapping mapping);
void decode(Reader& r, NatMapping& mapping);
uint64_t encoded_size(const BurstReport&);
void encode(Writer& w, const BurstReport& report);
void decode(Reader& r, BurstReport& report);
uint64_t encoded_size(const Join& join);
void encode(Writer& w, const Join& join);
void decode(Reader& r, Join& join);
uint64_t encoded_size(const LinkReport& report);
void encode(Writer& w, const LinkReport& report);
void decode(Reader& r, LinkReport& report);
uint64_t encoded_size(const ClientToMediaHost& message);
void encode(Writer& w, const ClientToMediaHost& message);
void decode(Reader& r, ClientToMediaHost& message);
uint64_t encoded_size(ClipboardDirection);
void encode(Writer& w, ClipboardDirection direction);
void decode(Reader& r, ClipboardDirection& direction);
uint64_t encoded_size(AccessMode);
void encode(Writer& w, AccessMode mode);
void decode(Reader& r, AccessMode& mode);
uint64_t encoded_size(const MediaHostToClient& message);
void encode(Writer& w, const MediaHostToClient& message);
void decode(Reader& r, MediaHostToClient& message);

// The encoded message, in a vector of exactly its size.
std::vector<uint8_t> client_message_to_bytes(const ClientToMediaHost& message);
// One message from the start of a frame; bytes after it are ignored. The second form
// takes the frame over, and a video packet's data then points into it.
Result<MediaHostToClient> decode_host_message(std::span<const uint8_t> frame);
Result<MediaHostToClient> decode_host_message(std::vector<uint8_t>&& frame);

}  // namespace tavren::protocol
