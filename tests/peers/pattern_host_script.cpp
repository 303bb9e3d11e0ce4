#include "peers/pattern_host_script.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

#include "peers/monitor_acceptance.hpp"

namespace tavren::testing {
namespace {

protocol::MediaHostToClient picture_message(const PatternMonitor& monitor, uint64_t n,
                                            uint64_t pts_ms) {
  protocol::EncodedPacket packet;
  packet.pts_ms = pts_ms;
  packet.keyframe = true;
  packet.codec = protocol::VideoCodec::Rle;
  packet.width = monitor.width;
  packet.height = monitor.height;
  packet.monitor_id = monitor.id;
  packet.data = rle_body(pattern_picture(n, monitor.width, monitor.height));
  return protocol::MediaHostToClient{protocol::MediaHostToClient::Packet{std::move(packet)}};
}

}  // namespace

std::vector<uint8_t> pattern_picture(uint64_t n, uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      bytes.push_back(static_cast<uint8_t>(n + x));
      bytes.push_back(static_cast<uint8_t>(n + y));
      bytes.push_back(static_cast<uint8_t>(n));
      bytes.push_back(255);
    }
  }
  return bytes;
}

std::vector<uint8_t> pattern_picture_rgba(uint64_t n, uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes = pattern_picture(n, width, height);
  for (size_t i = 0; i + 3 < bytes.size(); i += 4)
    std::swap(bytes[i], bytes[i + 2]);
  return bytes;
}

std::vector<uint8_t> rle_body(const std::vector<uint8_t>& bgra) {
  std::vector<uint8_t> body{0};  // BGRA
  for (size_t i = 0; i < bgra.size();) {
    size_t run = 1;
    while (run < 255 && i + run < bgra.size() && bgra[i + run] == bgra[i])
      ++run;
    body.push_back(static_cast<uint8_t>(run));
    body.push_back(bgra[i]);
    i += run;
  }
  return body;
}

asio::awaitable<void> PatternHostScript::play(MediaHostStream& stream) {
  using namespace asio::experimental::awaitable_operators;
  auto opening = co_await stream.receive();
  if (!opening.ok() || !std::holds_alternative<protocol::Join>(opening->message)) co_return;
  std::vector<PatternMonitor> monitors = options_.monitors;
  {
    std::lock_guard lock(mutex_);
    if (streams_++ > 0 && options_.later_monitors) monitors = *options_.later_monitors;
  }
  auto accepted = acceptance_with_monitors(monitors);
  accepted.build = options_.build;
  accepted.clipboard = options_.clipboard;
  const protocol::MediaHostToClient reply{std::move(accepted)};
  if (!(co_await stream.send(reply)).ok()) co_return;
  if (!options_.send_frames) {
    co_await record_until_closed(stream);
    co_return;
  }
  auto both = send_pictures(stream, std::move(monitors)) || record_until_closed(stream);
  co_await std::move(both);
}

asio::awaitable<void> PatternHostScript::send_pictures(MediaHostStream& stream,
                                                       std::vector<PatternMonitor> monitors) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (uint64_t tick = 0;; ++tick) {
    for (const auto& message : take_queued()) {
      if (!(co_await stream.send(message)).ok()) co_return;
    }
    for (size_t m = 0; m < monitors.size(); ++m) {
      // Each monitor starts elsewhere in the pattern, so a mixed-up file shows.
      const uint64_t n = tick * 3 + m * 85;
      const auto message = picture_message(monitors[m], n, tick * 33 + 1);
      if (!(co_await stream.send(message)).ok()) co_return;
      std::lock_guard lock(mutex_);
      ++sent_;
    }
    timer.expires_after(options_.period);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<void> PatternHostScript::record_until_closed(MediaHostStream& stream) {
  for (;;) {
    auto next = co_await stream.receive();
    if (!next.ok()) co_return;
  }
}

void PatternHostScript::send_soon(protocol::MediaHostToClient message) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(message));
}

std::vector<protocol::MediaHostToClient> PatternHostScript::take_queued() {
  std::lock_guard lock(mutex_);
  return std::exchange(queued_, {});
}

uint64_t PatternHostScript::pictures_sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace tavren::testing
