#pragma once

// A media host that shows a moving test picture: it accepts the session with its
// monitors, then sends every monitor an RLE keyframe of the pattern every period, on the
// media stream, until the client goes. The pictures are made and coded here by hand, apart
// from the viewer's own pattern and codec, so that a test can check what the viewer saved.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/fec_shard_sender.hpp"
#include "peers/media_host_script.hpp"

namespace tavren::testing {

struct PatternMonitor {
  uint16_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PatternMonitor&) const = default;
};

struct PatternHostOptions {
  std::vector<PatternMonitor> monitors{{0, 320, 180}, {1, 256, 144}};
  // The layout of every stream after the first, when it differs: a host whose screens
  // changed between two connections.
  std::optional<std::vector<PatternMonitor>> later_monitors = std::nullopt;
  std::chrono::milliseconds period{33};
  bool send_frames = true;  // false: accept, then never send a picture
  // false: no opening exchange; the pictures start as soon as the client's stream opens, for
  // a bare client that only reads them.
  bool opening = true;
  // The build tag of the acceptance; the demo names the viewer's own build, so that the
  // viewer sees no foreign build.
  std::string build = "vesk/000000000000/0";
  protocol::ClipboardDirection clipboard = protocol::ClipboardDirection::None;
  // Set: video as datagrams instead of on the stream, each picture cut into FEC shards and
  // passed through a channel with these faults, seeded anew for every picture so that a run
  // loses the same shards each time.
  std::optional<ChannelFaults> datagram_video = std::nullopt;
};

// Picture n of the pattern, BGRA rows: blue (n + x), green (n + y), red n, alpha 255.
std::vector<uint8_t> pattern_picture(uint64_t n, uint32_t width, uint32_t height);
// The same as RGBA rows, as a PNG reader gives it back.
std::vector<uint8_t> pattern_picture_rgba(uint64_t n, uint32_t width, uint32_t height);
// The RLE packet body of a BGRA picture: the format byte 0, then (count, value) pairs.
std::vector<uint8_t> rle_body(const std::vector<uint8_t>& bgra);

class PatternHostScript : public MediaHostScript {
 public:
  explicit PatternHostScript(PatternHostOptions options = {});
  asio::awaitable<void> play(MediaHostStream& stream) override;

  // How many pictures were sent, over every stream played.
  uint64_t pictures_sent() const;
  // Sent on the stream being played just before its next pictures, in the order given: the
  // test scripts the host's pointer (shapes, positions, the painted-pointer hint) this way.
  void send_soon(protocol::MediaHostToClient message);

 private:
  asio::awaitable<void> send_pictures(MediaHostStream& stream,
                                      std::vector<PatternMonitor> monitors);
  // On the stream, or as shards of frame `frame_id`; false once the connection failed.
  asio::awaitable<bool> send_picture(MediaHostStream& stream, protocol::EncodedPacket packet,
                                     uint64_t frame_id);
  std::vector<protocol::MediaHostToClient> take_queued();
  // The first two ticks' pictures for these monitors, made once for every stream that shows
  // them.
  struct FirstTicks {
    std::vector<protocol::EncodedPacket> pictures;
    std::vector<protocol::EncodedPacket> next;
  };
  FirstTicks first_ticks(const std::vector<PatternMonitor>& monitors);
  static asio::awaitable<void> record_until_closed(MediaHostStream& stream);

  PatternHostOptions options_;
  mutable std::mutex mutex_;
  uint64_t sent_ = 0;
  uint64_t streams_ = 0;
  std::vector<protocol::MediaHostToClient> queued_;
  std::vector<PatternMonitor> first_monitors_;
  FirstTicks first_ticks_;
};

}  // namespace tavren::testing
