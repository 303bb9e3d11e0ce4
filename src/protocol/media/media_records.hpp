#pragma once

// Records carried by the media protocol: video and audio packets, monitors, direct-path
// candidates and codec support, each with the field list its binary encoding and its
// diagnostic form follow.

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/binary/binary.hpp"
#include "protocol/codec.hpp"
#include "protocol/net_address.hpp"
#include "protocol/shared_bytes.hpp"
#include "protocol/stun/candidate.hpp"

namespace tavren::protocol {

constexpr size_t enumerator_count(VideoCodec) {
  return kVideoCodecCount;
}
constexpr size_t enumerator_count(CodecTier) {
  return kCodecTierCount;
}
void fields(auto& v, MaybeConst<CodecSupport> auto& s) {
  v.record("CodecSupport");
  v("codec", s.codec);
  v("tier", s.tier);
}

// A socket address: family, address octets, then the port little-endian. IPv6 flow label
// and scope are not sent and decode as 0. Written out: the family sets the octets' length.
template <ByteSink Out>
void encode(Out& out, const SocketAddress& address) {
  out.variant(address.ip.is_v4() ? 0 : 1);
  out.raw(address.ip.octets.data(), address.ip.size());
  out.u16(address.port);
}
void decode(Reader& r, SocketAddress& address);

inline constexpr auto kCandidateKindNames =
    std::to_array<std::string_view>({"Host", "ServerReflexive", "PeerReflexive"});
constexpr std::span<const std::string_view> enumerator_names(CandidateKind) {
  return kCandidateKindNames;
}
void fields(auto& v, MaybeConst<Candidate> auto& c) {
  v.record("Candidate");
  v("kind", c.kind);
  v("addr", c.addr);
}
void fields(auto& v, MaybeConst<CandidatePair> auto& p) {
  v.record("CandidatePair");
  v("local", p.local);
  v("remote", p.remote);
}

// How long the host spent on one frame, in microseconds.
struct StageTimings {
  uint32_t capture_us = 0;
  uint32_t encode_us = 0;
  uint32_t send_queue_us = 0;

  friend bool operator==(const StageTimings&, const StageTimings&) = default;
};
void fields(auto& v, MaybeConst<StageTimings> auto& t) {
  v.record("StageTimings");
  v("capture_us", t.capture_us);
  v("encode_us", t.encode_us);
  v("send_queue_us", t.send_queue_us);
}

// One encoded video frame. `data` is usually a slice of the frame it arrived in.
struct EncodedPacket {
  uint64_t pts_ms = 0;
  bool keyframe = false;
  uint64_t rung = 0;  // the step of the host's quality ladder
  VideoCodec codec = VideoCodec::Av1;
  uint32_t width = 0;
  uint32_t height = 0;
  StageTimings timings;
  SharedBytes data;
  uint16_t monitor_id = 0;

  friend bool operator==(const EncodedPacket&, const EncodedPacket&) = default;
};
void fields(auto& v, MaybeConst<EncodedPacket> auto& p) {
  v.record("EncodedPacket");
  v("pts_ms", p.pts_ms);
  v("keyframe", p.keyframe);
  v("rung", p.rung);
  v("codec", p.codec);
  v("width", p.width);
  v("height", p.height);
  v("timings", p.timings);
  v("data", p.data);
  v("monitor_id", p.monitor_id);
}

enum class AudioCodec : uint32_t { Opus = 0, Pcm = 1 };
inline constexpr auto kAudioCodecNames = std::to_array<std::string_view>({"Opus", "Pcm"});
constexpr std::span<const std::string_view> enumerator_names(AudioCodec) {
  return kAudioCodecNames;
}

// One encoded audio packet.
struct AudioPacket {
  uint64_t seq = 0;
  uint64_t pts_ms = 0;
  AudioCodec codec = AudioCodec::Opus;
  uint32_t sample_rate = 0;
  uint8_t channels = 0;
  std::vector<uint8_t> data;

  friend bool operator==(const AudioPacket&, const AudioPacket&) = default;
};
void fields(auto& v, MaybeConst<AudioPacket> auto& p) {
  v.record("AudioPacket");
  v("seq", p.seq);
  v("pts_ms", p.pts_ms);
  v("codec", p.codec);
  v("sample_rate", p.sample_rate);
  v("channels", p.channels);
  v("data", p.data);
}

// An audio datagram's body: the current packet and the one before it, for loss cover.
struct AudioDatagram {
  AudioPacket current;
  std::optional<AudioPacket> previous;

  friend bool operator==(const AudioDatagram&, const AudioDatagram&) = default;
};
void fields(auto& v, MaybeConst<AudioDatagram> auto& d) {
  v.record("AudioDatagram");
  v("current", d.current);
  v("previous", d.previous);
}

// One host monitor; the origin is its top-left corner in the host's virtual desktop.
struct MonitorInfo {
  uint16_t monitor_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  uint32_t refresh_hz = 0;

  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};
void fields(auto& v, MaybeConst<MonitorInfo> auto& m) {
  v.record("MonitorInfo");
  v("monitor_id", m.monitor_id);
  v("width", m.width);
  v("height", m.height);
  v("origin_x", m.origin_x);
  v("origin_y", m.origin_y);
  v("refresh_hz", m.refresh_hz);
}

// The host's monitors as announced; kept by the viewer, never sent as such.
struct MonitorLayout {
  std::vector<MonitorInfo> monitors;

  friend bool operator==(const MonitorLayout&, const MonitorLayout&) = default;
};
void fields(auto& v, MaybeConst<MonitorLayout> auto& l) {
  v.record("MonitorLayout");
  v("monitors", l.monitors);
}

// Entry points for datagram bodies and reassembled video frames; taking the buffer over
// lets the packet's data point into it.
Result<AudioDatagram> decode_audio_datagram(std::span<const uint8_t> body);
Result<EncodedPacket> decode_video_frame(std::span<const uint8_t> frame);
Result<EncodedPacket> decode_video_frame(std::vector<uint8_t>&& frame);

}  // namespace tavren::protocol
