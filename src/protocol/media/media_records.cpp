#include "protocol/media/media_records.hpp"

namespace tavren::protocol {

uint64_t encoded_size(VideoCodec) {
  return 4;
}
void encode(Writer& w, VideoCodec codec) {
  w.variant(static_cast<uint32_t>(codec));
}
void decode(Reader& r, VideoCodec& codec) {
  decode_enum(r, codec, kVideoCodecCount);
}

uint64_t encoded_size(CodecTier) {
  return 4;
}
void encode(Writer& w, CodecTier tier) {
  w.variant(static_cast<uint32_t>(tier));
}
void decode(Reader& r, CodecTier& tier) {
  decode_enum(r, tier, kCodecTierCount);
}

uint64_t encoded_size(const CodecSupport&) {
  return 8;
}
void encode(Writer& w, const CodecSupport& support) {
  encode(w, support.codec);
  encode(w, support.tier);
}
void decode(Reader& r, CodecSupport& support) {
  decode(r, support.codec);
  decode(r, support.tier);
}

uint64_t encoded_size(const SocketAddress& address) {
  return 4 + address.ip.size() + 2;
}
void encode(Writer& w, const SocketAddress& address) {
  w.variant(address.ip.is_v4() ? 0 : 1);
  w.raw(address.ip.octets.data(), address.ip.size());
  w.u16(address.port);
}
void decode(Reader& r, SocketAddress& address) {
  address = SocketAddress{};
  const uint32_t family = r.address_family();
  if (!r.ok()) return;
  address.ip.family = family == 0 ? IpAddress::Family::V4 : IpAddress::Family::V6;
  r.raw(address.ip.octets.data(), address.ip.size());
  address.port = r.u16();
}

uint64_t encoded_size(CandidateKind) {
  return 4;
}
void encode(Writer& w, CandidateKind kind) {
  w.variant(static_cast<uint32_t>(kind));
}
void decode(Reader& r, CandidateKind& kind) {
  decode_enum(r, kind, 3);
}

uint64_t encoded_size(const Candidate& candidate) {
  return 4 + encoded_size(candidate.addr);
}
void encode(Writer& w, const Candidate& candidate) {
  encode(w, candidate.kind);
  encode(w, candidate.addr);
}
void decode(Reader& r, Candidate& candidate) {
  decode(r, candidate.kind);
  decode(r, candidate.addr);
}

uint64_t encoded_size(const CandidatePair& pair) {
  return encoded_size(pair.local) + encoded_size(pair.remote);
}
void encode(Writer& w, const CandidatePair& pair) {
  encode(w, pair.local);
  encode(w, pair.remote);
}
void decode(Reader& r, CandidatePair& pair) {
  decode(r, pair.local);
  decode(r, pair.remote);
}

uint64_t encoded_size(const StageTimings&) {
  return 12;
}
void encode(Writer& w, const StageTimings& timings) {
  w.u32(timings.capture_us);
  w.u32(timings.encode_us);
  w.u32(timings.send_queue_us);
}
void decode(Reader& r, StageTimings& timings) {
  timings.capture_us = r.u32();
  timings.encode_us = r.u32();
  timings.send_queue_us = r.u32();
}

uint64_t encoded_size(const EncodedPacket& packet) {
  return 8 + 1 + 8 + 4 + 4 + 4 + encoded_size(packet.timings) + encoded_size(packet.data) + 2;
}
void encode(Writer& w, const EncodedPacket& packet) {
  w.u64(packet.pts_ms);
  w.boolean(packet.keyframe);
  w.u64(packet.rung);
  encode(w, packet.codec);
  w.u32(packet.width);
  w.u32(packet.height);
  encode(w, packet.timings);
  encode(w, packet.data);
  w.u16(packet.monitor_id);
}
void decode(Reader& r, EncodedPacket& packet) {
  packet.pts_ms = r.u64();
  packet.keyframe = r.boolean();
  packet.rung = r.u64();
  decode(r, packet.codec);
  packet.width = r.u32();
  packet.height = r.u32();
  decode(r, packet.timings);
  decode(r, packet.data);
  packet.monitor_id = r.u16();
}

uint64_t encoded_size(AudioCodec) {
  return 4;
}
void encode(Writer& w, AudioCodec codec) {
  w.variant(static_cast<uint32_t>(codec));
}
void decode(Reader& r, AudioCodec& codec) {
  decode_enum(r, codec, 2);
}

uint64_t encoded_size(const AudioPacket& packet) {
  return 8 + 8 + 4 + 4 + 1 + encoded_size(packet.data);
}
void encode(Writer& w, const AudioPacket& packet) {
  w.u64(packet.seq);
  w.u64(packet.pts_ms);
  encode(w, packet.codec);
  w.u32(packet.sample_rate);
  w.u8(packet.channels);
  encode(w, packet.data);
}
void decode(Reader& r, AudioPacket& packet) {
  packet.seq = r.u64();
  packet.pts_ms = r.u64();
  decode(r, packet.codec);
  packet.sample_rate = r.u32();
  packet.channels = r.u8();
  decode(r, packet.data);
}

uint64_t encoded_size(const AudioDatagram& datagram) {
  return encoded_size(datagram.current) + encoded_size(datagram.previous);
}
void encode(Writer& w, const AudioDatagram& datagram) {
  encode(w, datagram.current);
  encode(w, datagram.previous);
}
void decode(Reader& r, AudioDatagram& datagram) {
  decode(r, datagram.current);
  decode(r, datagram.previous);
}

uint64_t encoded_size(const MonitorInfo&) {
  return 22;
}
void encode(Writer& w, const MonitorInfo& monitor) {
  w.u16(monitor.monitor_id);
  w.u32(monitor.width);
  w.u32(monitor.height);
  w.i32(monitor.origin_x);
  w.i32(monitor.origin_y);
  w.u32(monitor.refresh_hz);
}
void decode(Reader& r, MonitorInfo& monitor) {
  monitor.monitor_id = r.u16();
  monitor.width = r.u32();
  monitor.height = r.u32();
  monitor.origin_x = r.i32();
  monitor.origin_y = r.i32();
  monitor.refresh_hz = r.u32();
}

Result<AudioDatagram> decode_audio_datagram(std::span<const uint8_t> body) {
  return decode<AudioDatagram>(body);
}

Result<EncodedPacket> decode_video_frame(std::span<const uint8_t> frame) {
  return decode<EncodedPacket>(frame);
}

Result<EncodedPacket> decode_video_frame(std::vector<uint8_t>&& frame) {
  return decode<EncodedPacket>(std::move(frame));
}

}  // namespace tavren::protocol
