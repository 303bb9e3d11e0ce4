#pragma once

// Records carried by the media protocol: video and audio packets, monitors, direct-path
// candidates and codec support, each with its fixed-width binary encoding.

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/binary/binary.hpp"
#include "protocol/codec.hpp"
#include "protocol/net_address.hpp"
#include "protocol/shared_bytes.hpp"
#include "protocol/stun/candidate.hpp"

namespace tavren::protocol {

// How long the host spent on one frame, in microseconds.
struct StageTimings {
  uint32_t capture_us = 0;
  uint32_t encode_us = 0;
  uint32_t send_queue_us = 0;

  friend bool operator==(const StageTimings&, const StageTimings&) = default;
};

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

enum class AudioCodec : uint32_t { Opus = 0, Pcm = 1 };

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

// An audio datagram's body: the current packet and the one before it, for loss cover.
struct AudioDatagram {
  AudioPacket current;
  std::optional<AudioPacket> previous;

  friend bool operator==(const AudioDatagram&, const AudioDatagram&) = default;
};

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

// The host's monitors as announced; kept by the viewer, never sent as such.
struct MonitorLayout {
  std::vector<MonitorInfo> monitors;

  friend bool operator==(const MonitorLayout&, const MonitorLayout&) = default;
};

uint64_t encoded_size(VideoCodec);
void encode(Writer& w, VideoCodec codec);
void decode(Reader& r, VideoCodec& codec);
uint64_t encoded_size(CodecTier);
void encode(Writer& w, CodecTier tier);
void decode(Reader& r, CodecTier& tier);
uint64_t encoded_size(const CodecSupport&);
void encode(Writer& w, const CodecSupport& support);
void decode(Reader& r, CodecSupport& support);

// A socket address: family, address octets, then the port little-endian. IPv6 flow label
// and scope are not sent and decode as 0.
uint64_t encoded_size(const SocketAddress& address);
void encode(Writer& w, const SocketAddress& address);
void decode(Reader& r, SocketAddress& address);
uint64_t encoded_size(CandidateKind);
void encode(Writer& w, CandidateKind kind);
void decode(Reader& r, CandidateKind& kind);
uint64_t encoded_size(const Candidate& candidate);
void encode(Writer& w, const Candidate& candidate);
void decode(Reader& r, Candidate& candidate);
uint64_t encoded_size(const CandidatePair& pair);
void encode(Writer& w, const CandidatePair& pair);
void decode(Reader& r, CandidatePair& pair);

uint64_t encoded_size(const StageTimings&);
void encode(Writer& w, const StageTimings& timings);
void decode(Reader& r, StageTimings& timings);
uint64_t encoded_size(const EncodedPacket& packet);
void encode(Writer& w, const EncodedPacket& packet);
void decode(Reader& r, EncodedPacket& packet);
uint64_t encoded_size(AudioCodec);
void encode(Writer& w, AudioCodec codec);
void decode(Reader& r, AudioCodec& codec);
uint64_t encoded_size(const AudioPacket& packet);
void encode(Writer& w, const AudioPacket& packet);
void decode(Reader& r, AudioPacket& packet);
uint64_t encoded_size(const AudioDatagram& datagram);
void encode(Writer& w, const AudioDatagram& datagram);
void decode(Reader& r, AudioDatagram& datagram);
uint64_t encoded_size(const MonitorInfo&);
void encode(Writer& w, const MonitorInfo& monitor);
void decode(Reader& r, MonitorInfo& monitor);

// Entry points for datagram bodies and reassembled video frames; taking the buffer over
// lets the packet's data point into it.
Result<AudioDatagram> decode_audio_datagram(std::span<const uint8_t> body);
Result<EncodedPacket> decode_video_frame(std::span<const uint8_t> frame);
Result<EncodedPacket> decode_video_frame(std::vector<uint8_t>&& frame);

}  // namespace tavren::protocol
