/*
 * Plays prepared packets to a client in an endless loop. The recorded_* functions build a
 * monitor's packets from a file or from the hand-made pattern, and play sends them after a Join
 * has been received and accepted. Sending and receiving then run side by side until one of them
 * ends. Timestamps are set only at sending, so that they keep rising when a recording starts over.
 */
#include "peers/recorded_host_script.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "peers/monitor_acceptance.hpp"

#include "peers/pattern_host_script.hpp"
#include "support/media_fixtures.hpp"

namespace tavren::testing {
namespace {

protocol::EncodedPacket packet_for(uint16_t monitor, uint32_t width, uint32_t height,
                                   protocol::VideoCodec codec, bool keyframe,
                                   std::vector<uint8_t> data) {
  protocol::EncodedPacket packet;
  packet.keyframe = keyframe;
  packet.codec = codec;
  packet.width = width;
  packet.height = height;
  packet.monitor_id = monitor;
  packet.data = protocol::SharedBytes(std::move(data));
  return packet;
}

// Reads on so that the end of the stream is noticed; a failed receive is what ends it.
asio::awaitable<void> record_until_closed(MediaHostStream& stream) {
  for (;;) {
    auto next = co_await stream.receive();
    if (!next.ok()) co_return;
  }
}

}  // namespace

// An unreadable file gives a monitor of size 0 by 0 without packets, which send_recordings passes
// over, so callers see no error.
RecordedMonitor recorded_file(uint16_t id, const std::filesystem::path& path) {
  RecordedMonitor monitor{id, 0, 0, {}};
  const auto file = read_packet_file(path);
  if (!file) return monitor;
  monitor.width = file->width;
  monitor.height = file->height;
  for (const auto& recorded : file->packets) {
    monitor.packets.push_back(packet_for(id, file->width, file->height,
                                         static_cast<protocol::VideoCodec>(file->codec),
                                         recorded.keyframe, recorded.data));
  }
  return monitor;
}

RecordedMonitor recorded_fixture(uint16_t id, std::string_view name) {
  return recorded_file(id, fixture_path("video") / name);
}

// Steps three pictures at a time: count 3 gives pictures 0, 3 and 6, whose red values are the same
// numbers. All are keyframes, so going from the last back to the first needs no earlier picture.
RecordedMonitor recorded_pattern(uint16_t id, uint32_t width, uint32_t height, size_t count) {
  RecordedMonitor monitor{id, width, height, {}};
  for (size_t n = 0; n < count; ++n) {
    monitor.packets.push_back(packet_for(id, width, height, protocol::VideoCodec::Rle, true,
                                         rle_body(pattern_picture(n * 3, width, height))));
  }
  return monitor;
}

asio::awaitable<void> RecordedHostScript::play(MediaHostStream& stream) {
  using namespace asio::experimental::awaitable_operators;
  auto opening = co_await stream.receive();
  if (!opening.ok() || !std::holds_alternative<protocol::Join>(opening->message)) co_return;
  auto accepted = acceptance_with_monitors(options_.monitors);
  // Ten bit is granted only when both the options and the client's Join ask for it.
  accepted.ten_bit = options_.ten_bit && std::get<protocol::Join>(opening->message).ten_bit;
  const protocol::MediaHostToClient reply{std::move(accepted)};
  if (!(co_await stream.send(reply)).ok()) co_return;
  // The || operator finishes with whichever side ends first and cancels the other, so the endless
  // sending loop stops when receiving fails.
  auto both = send_recordings(stream) || record_until_closed(stream);
  co_await std::move(both);
}

asio::awaitable<void> RecordedHostScript::send_recordings(MediaHostStream& stream) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (uint64_t tick = 0;; ++tick) {
    for (const auto& monitor : options_.monitors) {
      // Also keeps the modulo below from dividing by zero.
      if (monitor.packets.empty()) continue;
      // Each monitor wraps at its own length: at tick 7 one with 5 packets sends packet 2, with
      // timestamp 7 * 33 + 1 = 232. It is a copy, so the recording itself stays unchanged.
      protocol::EncodedPacket packet = monitor.packets[tick % monitor.packets.size()];
      packet.pts_ms = tick * 33 + 1;  // rising, as the client drops a packet not newer
      const protocol::MediaHostToClient message{
          protocol::MediaHostToClient::Packet{std::move(packet)}};
      if (!(co_await stream.send(message)).ok()) co_return;
    }
    // Counted from the end of the sends, so a round lasts the period plus the sending time; the
    // timestamps step by 33 whatever the period is.
    timer.expires_after(options_.period);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace tavren::testing
