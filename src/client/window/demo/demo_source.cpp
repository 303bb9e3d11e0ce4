/*
 * Produces the demo's frames by drawing a pattern, encoding it and decoding the packet again, with
 * all progress held in the caller's DemoSource.
 */
#include "client/window/demo/demo_source.hpp"

#include "adaptive/bitrate_ladder.hpp"
#include "media/decode/demo_pattern.hpp"

namespace tavren::client {
namespace {

constexpr uint64_t kStepPerFrame = 16;

}  // namespace

DemoSource make_demo_source(uint32_t width, uint32_t height) {
  const adaptive::BitrateLadder ladder = adaptive::default_bitrate_ladder();
  return DemoSource{width, height, 0,
                    media::RleEncoderParams{ladder.size() - 1, protocol::VideoCodec::Rle}};
}

std::optional<media::DecodedFrame> next_demo_frame(DemoSource& source) {
  const media::CpuFrame picture = media::demo_frame(source.width, source.height, source.counter);
  const protocol::EncodedPacket packet = media::rle_encode(source.encoder, picture);
  // Advanced before the decode is checked, so a failed frame is skipped rather than drawn again:
  // the counter runs 0, 16, 32.
  source.counter += kStepPerFrame;
  auto decoded = media::rle_decode(packet);
  if (!decoded) return std::nullopt;
  return media::DecodedFrame(std::move(*decoded));
}

}  // namespace tavren::client
