/*
 * Plays a host that sends computed test pictures, tick after tick, to each client stream. After
 * the opening exchange, one coroutine sends queued messages and pictures while another records
 * what the client sends, and the end of either ends both. Pictures go as stream messages or, when
 * datagram faults are configured, as shards through a lossy channel. The queue, the counters and
 * the cached first pictures are shared between streams and the test, under one mutex.
 */
#include "peers/pattern_host_script.hpp"

#include <algorithm>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <future>
#include <utility>

#include "peers/datagram_host_script.hpp"
#include "peers/monitor_acceptance.hpp"

namespace tavren::testing {
namespace {

protocol::EncodedPacket picture_packet(const PatternMonitor& monitor, uint64_t n, uint64_t pts_ms) {
  protocol::EncodedPacket packet;
  packet.pts_ms = pts_ms;
  // Every picture is complete in itself, so a lost one does not spoil those after it.
  packet.keyframe = true;
  packet.codec = protocol::VideoCodec::Rle;
  packet.width = monitor.width;
  packet.height = monitor.height;
  packet.monitor_id = monitor.id;
  packet.data = rle_body(pattern_picture(n, monitor.width, monitor.height));
  return packet;
}

// Every monitor's picture of one tick. Each monitor starts elsewhere in the pattern, so a
// mixed-up file shows.
std::vector<protocol::EncodedPacket> tick_pictures(const std::vector<PatternMonitor>& monitors,
                                                   uint64_t tick) {
  std::vector<protocol::EncodedPacket> packets;
  // For tick 2 and the second monitor (m = 1), n is 2 * 3 + 85 = 91 and the time 2 * 33 + 1 = 67
  // ms.
  for (size_t m = 0; m < monitors.size(); ++m)
    packets.push_back(picture_packet(monitors[m], tick * 3 + m * 85, tick * 33 + 1));
  return packets;
}

// Shards as large as the connection's datagrams allow; a quarter more for parity.
ShardPlan plan_for(const quic::Connection& connection) {
  ShardPlan plan;
  // The size must exceed 121 so that more than 100 bytes remain after the 21 taken off; a limit of
  // 1200 caps the payload at 1179. With no size known, or too small a one, the plan's default
  // stands.
  if (const auto largest = connection.max_datagram_size(); largest && *largest > 121)
    plan.shard_payload = std::min(plan.shard_payload, *largest - 21);  // kind byte and header
  return plan;
}

}  // namespace

// Four bytes a pixel in the order BGRA, sums wrapping at 256: for n = 254 the pixel at x = 2, y =
// 1 is 0, 255, 254, 255. A test can compute the same picture from n and compare.
std::vector<uint8_t> pattern_picture(uint64_t n, uint32_t width, uint32_t height) {
  // Widened before multiplying, so the product is not computed in 32 bits.
  std::vector<uint8_t> bytes(size_t{width} * height * 4);
  uint8_t* out = bytes.data();
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      *out++ = static_cast<uint8_t>(n + x);
      *out++ = static_cast<uint8_t>(n + y);
      *out++ = static_cast<uint8_t>(n);
      *out++ = 255;
    }
  }
  return bytes;
}

// The same picture with blue and red exchanged in each pixel, alpha left in place.
std::vector<uint8_t> pattern_picture_rgba(uint64_t n, uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes = pattern_picture(n, width, height);
  for (size_t i = 0; i + 3 < bytes.size(); i += 4)
    std::swap(bytes[i], bytes[i + 2]);
  return bytes;
}

// Encodes runs of equal bytes, not of pixels, as pairs of count and value: 7 7 7 9 becomes 0, 3,
// 7, 1, 9 with the format byte in front.
std::vector<uint8_t> rle_body(const std::vector<uint8_t>& bgra) {
  // At most one pair per byte, after the format byte 0 (BGRA).
  std::vector<uint8_t> body(1 + 2 * bgra.size(), 0);
  uint8_t* out = body.data() + 1;
  for (size_t i = 0; i < bgra.size();) {
    size_t run = 1;
    // A count has to fit one byte, so 300 equal bytes become a run of 255 and one of 45.
    while (run < 255 && i + run < bgra.size() && bgra[i + run] == bgra[i])
      ++run;
    *out++ = static_cast<uint8_t>(run);
    *out++ = bgra[i];
    i += run;
  }
  // Cuts the room for the worst case down to what was written.
  body.resize(size_t(out - body.data()));
  return body;
}

// Makes the first two ticks' pictures ahead of time, so the first stream need not wait for them.
PatternHostScript::PatternHostScript(PatternHostOptions options) : options_(std::move(options)) {
  if (options_.send_frames) (void)first_ticks(options_.monitors);
}

asio::awaitable<void> PatternHostScript::play(MediaHostStream& stream) {
  using namespace asio::experimental::awaitable_operators;
  // Without an opening nothing is read from the client, and the pictures begin at once.
  if (!options_.opening) {
    co_await send_pictures(stream, options_.monitors);
    co_return;
  }
  auto opening = co_await stream.receive();
  if (!opening.ok() || !std::holds_alternative<protocol::Join>(opening->message)) co_return;
  std::vector<PatternMonitor> monitors = options_.monitors;
  {
    std::lock_guard lock(mutex_);
    // The counter goes up for every stream that opened with a Join. The first gets the original
    // monitors, the later ones the other set if there is one.
    if (streams_++ > 0 && options_.later_monitors) monitors = *options_.later_monitors;
  }
  auto accepted = acceptance_with_monitors(monitors);
  accepted.build = options_.build;
  accepted.clipboard = options_.clipboard;
  accepted.datagram_video = options_.datagram_video.has_value();
  const protocol::MediaHostToClient reply{std::move(accepted)};
  if (!(co_await stream.send(reply)).ok()) co_return;
  if (!options_.send_frames) {
    co_await record_until_closed(stream);
    co_return;
  }
  // The `||` cancels the side still running when the other finishes. Sending has no end of its
  // own, so this is how it stops when the client closes the stream.
  auto both = send_pictures(stream, std::move(monitors)) || record_until_closed(stream);
  co_await std::move(both);
}

asio::awaitable<void> PatternHostScript::send_pictures(MediaHostStream& stream,
                                                       std::vector<PatternMonitor> monitors) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  FirstTicks first = first_ticks(monitors);
  std::vector<protocol::EncodedPacket> pictures = std::move(first.pictures);
  for (uint64_t tick = 0;; ++tick) {
    // The next tick's pictures are made meanwhile on a thread of their own: made on the
    // host's one thread, they would hold up what it reads (the viewer's input among it) for
    // milliseconds at each tick. The second tick's were made with the first: made while the
    // first pictures are on their way, they would take the processor from the viewer's first
    // moments when both run on a few cores.
    std::future<std::vector<protocol::EncodedPacket>> next;
    // Tick 0 starts no thread, since tick 1 is already in first.next; tick 1 starts the work for
    // tick 2, and so on.
    if (tick > 0) {
      // The lambda copies the monitors and the tick, so it depends on nothing in this coroutine.
      // The future waits for its thread when destroyed, so an early return leaves none running.
      next = std::async(std::launch::async,
                        [monitors, tick] { return tick_pictures(monitors, tick + 1); });
    }
    for (const auto& message : take_queued()) {
      if (!(co_await stream.send(message)).ok()) co_return;
    }
    for (size_t m = 0; m < monitors.size(); ++m) {
      // Ids start at 1 and do not repeat within a stream: with two monitors, tick 3 and m = 1 give
      // 3 * 2 + 1 + 1 = 8.
      const uint64_t frame_id = tick * monitors.size() + m + 1;
      if (!co_await send_picture(stream, std::move(pictures[m]), frame_id)) co_return;
      // Taken after the awaited send, so the mutex is never held while the coroutine is suspended.
      std::lock_guard lock(mutex_);
      ++sent_;
    }
    // The period starts after the sending, so ticks are further apart than the period by the time
    // that took.
    timer.expires_after(options_.period);
    co_await timer.async_wait(asio::use_awaitable);
    // get() blocks the host's thread if the pictures are not ready by the end of the period.
    pictures = tick == 0 ? std::move(first.next) : next.get();
  }
}

// Keeps the first two ticks for one set of monitors and makes them again when another set is asked
// for. Returns a copy, as the caller moves the pictures out while later streams may need them.
PatternHostScript::FirstTicks PatternHostScript::first_ticks(
    const std::vector<PatternMonitor>& monitors) {
  std::lock_guard lock(mutex_);
  if (first_ticks_.pictures.empty() || first_monitors_ != monitors) {
    first_monitors_ = monitors;
    first_ticks_ = {tick_pictures(monitors, 0), tick_pictures(monitors, 1)};
  }
  return first_ticks_;
}

asio::awaitable<bool> PatternHostScript::send_picture(MediaHostStream& stream,
                                                      protocol::EncodedPacket packet,
                                                      uint64_t frame_id) {
  if (!options_.datagram_video) {
    const protocol::MediaHostToClient message{
        protocol::MediaHostToClient::Packet{std::move(packet)}};
    co_return (co_await stream.send(message)).ok();
  }
  quic::Connection& connection = *stream.connection();
  ChannelFaults faults = *options_.datagram_video;
  // The channel is made anew for each frame, so the frame's id is mixed into the seed: seed 7 and
  // frame 8 give 7008. Each frame thus has its own seed, and the same one in every run.
  faults.seed = faults.seed * 1000 + frame_id;
  std::vector<ShardBytes> datagrams;
  for (auto& shard :
       LossyChannel(faults).pass(cut_frame(frame_id, encode_frame(packet), plan_for(connection))))
    datagrams.push_back(std::move(shard.datagram));
  (void)co_await send_datagrams_paced(connection, datagrams);
  // Only a closed connection counts as failure; the outcome of the datagram sending itself is
  // ignored.
  co_return !connection.close_reason().has_value();
}

asio::awaitable<void> PatternHostScript::record_until_closed(MediaHostStream& stream) {
  for (;;) {
    auto next = co_await stream.receive();
    if (!next.ok()) co_return;
  }
}

// Only queues the message; send_pictures sends it at its next tick, ahead of that tick's pictures.
void PatternHostScript::send_soon(protocol::MediaHostToClient message) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(message));
}

std::vector<protocol::MediaHostToClient> PatternHostScript::take_queued() {
  std::lock_guard lock(mutex_);
  // Empties the queue in one step, so the messages can be sent without the lock and none goes out
  // twice.
  return std::exchange(queued_, {});
}

// The total over all streams of this script; over datagrams it includes pictures whose shards the
// channel dropped.
uint64_t PatternHostScript::pictures_sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace tavren::testing
