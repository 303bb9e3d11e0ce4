// Encoding and decoding of a 1 MiB video packet and of a typical opening request, beside
// a plain copy of the same bytes.
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "protocol/media/media_host_messages.hpp"
#include "protocol/media/media_records.hpp"

namespace {

using namespace tavren::protocol;

constexpr size_t kPayload = 1 << 20;

// A 4K keyframe whose encoded form is larger than kPayload by its other fields. The copy and
// decode benchmarks count that whole size as bytes processed, EncodePacket1MiB the payload alone.
EncodedPacket large_packet() {
  EncodedPacket packet;
  packet.pts_ms = 123456;
  packet.keyframe = true;
  packet.codec = VideoCodec::H264;
  packet.width = 3840;
  packet.height = 2160;
  packet.timings = {1000, 4000, 200};
  packet.data = std::vector<uint8_t>(kPayload, 0x5A);
  return packet;
}

// Fills strings, lists, sizes and both address families, so that the join benchmarks go through
// fields of varying length and not an empty message.
Join typical_join() {
  Join join;
  join.build = "1.0.11+0123456789ab";
  join.session = SessionId("6f1c2a7e-3b0d-4c55-9f27-8d2b1e4a6c90");
  join.media_token = std::string(96, 't');
  join.requested_size = PixelSize{1920, 1080};
  join.window_size = PixelSize{1920, 1080};
  join.max_fps = 60;
  join.max_monitors = 2;
  join.codecs = {{VideoCodec::H264, CodecTier::Hardware},
                 {VideoCodec::Hevc, CodecTier::Hardware},
                 {VideoCodec::Av1, CodecTier::Software},
                 {VideoCodec::Vp8, CodecTier::Software}};
  join.datagrams = true;
  // The parsed addresses are dereferenced unchecked, so these literals must stay well formed.
  join.candidates = {{CandidateKind::Host, *parse_socket_address("192.168.1.20:50000")},
                     {CandidateKind::Host, *parse_socket_address("[fd00::20]:50000")},
                     {CandidateKind::ServerReflexive, *parse_socket_address("203.0.113.7:61000")}};
  join.mapping = NatMapping::EndpointIndependent;
  return join;
}

// The bytes into a new vector: one allocation and one copy, as a decode from a borrowed
// buffer does.
void PlainCopy1MiB(benchmark::State& state) {
  const std::vector<uint8_t> source = encode(large_packet());
  for (auto _ : state) {
    std::vector<uint8_t> copy(source.begin(), source.end());
    // Makes the new vector's storage count as used; otherwise the compiler could drop the copy.
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(PlainCopy1MiB);

// memcpy alone, into a buffer allocated once.
void PlainMemcpy1MiB(benchmark::State& state) {
  const std::vector<uint8_t> source = encode(large_packet());
  // The constructor zeroes the buffer, so its pages are already touched before timing starts.
  std::vector<uint8_t> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    // Makes the compiler treat the written bytes as read by someone. Without it, repeated copies
    // into the same buffer could be removed as dead stores.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(PlainMemcpy1MiB);

// Each round includes allocating the output vector, so PlainCopy1MiB is the closer baseline, not
// the bare memcpy.
void EncodePacket1MiB(benchmark::State& state) {
  const EncodedPacket packet = large_packet();
  for (auto _ : state) {
    auto bytes = encode(packet);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
}
BENCHMARK(EncodePacket1MiB);

// From a borrowed buffer: the payload is copied once, into the packet.
void DecodePacket1MiBCopying(benchmark::State& state) {
  const std::vector<uint8_t> frame = encode(large_packet());
  for (auto _ : state) {
    // The span selects decoding from a buffer that stays the caller's. The result is dereferenced
    // unchecked, which relies on encode producing a frame that decodes.
    auto packet = decode_video_frame(std::span<const uint8_t>(frame));
    benchmark::DoNotOptimize(packet->data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(DecodePacket1MiBCopying);

// From a frame the decoder takes over: the payload stays where it arrived.
void DecodePacket1MiBInPlace(benchmark::State& state) {
  // Encoded once, outside the timed loop. The vector is const, so each round decodes the same
  // bytes.
  const auto frame = std::make_shared<const std::vector<uint8_t>>(encode(large_packet()));
  for (auto _ : state) {
    auto packet = decode<EncodedPacket>(frame);
    benchmark::DoNotOptimize(packet->data.data());
  }
  // Counts the bytes of the frame handed over, not bytes moved: with the payload left in place,
  // the rate can exceed that of a plain copy.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame->size()));
}
BENCHMARK(DecodePacket1MiBInPlace);

void EncodeJoin(benchmark::State& state) {
  // Built before the loop, so that only the encoding is timed, not the strings and lists of the
  // join.
  const ClientToMediaHost message{typical_join()};
  for (auto _ : state) {
    auto bytes = client_message_to_bytes(message);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(EncodeJoin);

void DecodeJoin(benchmark::State& state) {
  // The braces wrap the join in a ClientToMediaHost, the same type the loop decodes back.
  const std::vector<uint8_t> bytes = client_message_to_bytes({typical_join()});
  for (auto _ : state) {
    auto message = decode<ClientToMediaHost>(std::span<const uint8_t>(bytes));
    benchmark::DoNotOptimize(&message);
  }
}
BENCHMARK(DecodeJoin);

}  // namespace
