#pragma once

// The input and clipboard lanes of one QUIC connection to a loopback lane host, driven
// from the benchmark's thread: an input event goes straight onto the window's queue, as
// the viewer's window puts it there, and is timed to its read by the host.

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include "media/clipboard/in_memory_clipboard.hpp"
#include "media/lanes/clipboard_lane.hpp"
#include "media/lanes/input_lane.hpp"
#include "peers/fake_lane_host.hpp"
#include "quic/endpoint.hpp"
#include "quic/udp_socket.hpp"
#include "trust/pin.hpp"

namespace tavren::bench {

class LoopbackLanes {
 public:
  using Clock = std::chrono::steady_clock;

  LoopbackLanes() : work_(asio::make_work_guard(io_)) {
    auto config = std::make_shared<quic::ClientConfig>();
    config->alpn = "vesk-media/1";
    config->verifier = [pin = host_.pin()](trust::ByteView ee, std::span<const trust::Der>,
                                           std::string_view) {
      return trust::check_pinned_certificate(ee, pin);
    };
    config->transport = std::make_shared<const quic::TransportSettings>();
    auto socket = quic::create_udp_socket(*protocol::parse_socket_address("0.0.0.0:0"),
                                          quic::UdpSocketEnvironment{.link_report = [] {}});
    endpoint_ = quic::Endpoint::open(io_.get_executor(), std::move(*socket), config);
    thread_ = std::thread([this] { io_.run(); });
    connection_ = on_strand<Result<std::shared_ptr<quic::Connection>>>([this] {
                    return endpoint_->connect(host_.address(), "localhost");
                  }).value();
    std::optional<media::InputEventQueue::Receiver> input = std::move(window_.second);
    input_ = std::move(on_strand<Result<media::InputLaneHandle>>([&] {
                         return media::start_input_lane(connection_, input);
                       }).value());
  }

  LoopbackLanes(const LoopbackLanes&) = delete;
  LoopbackLanes& operator=(const LoopbackLanes&) = delete;

  ~LoopbackLanes() {
    keep_copying_ = false;
    if (copier_.joinable()) copier_.join();
    window_ = media::InputEventQueue::make();
    clipboard_.reset();
    // The clipboard lane reports no end of its own: its last turn gets a moment before the
    // connection closes under it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    asio::post(endpoint_->strand(), [connection = connection_] { connection->close(0, ""); });
    work_.reset();
    io_.stop();
    thread_.join();
  }

  // Keeps a fresh 1 MiB text on the local clipboard, so the lane always has one to send.
  void start_clipboard_traffic() {
    auto owned = std::make_unique<media::InMemoryClipboard>();
    auto* local = owned.get();
    auto state =
        media::make_clipboard_state(std::move(owned), protocol::ClipboardDirection::ClientToHost);
    clipboard_ = on_strand<std::optional<media::ClipboardLaneControl>>([&] {
      return media::start_clipboard_lane(connection_, state, std::chrono::milliseconds(1));
    });
    copier_ = std::thread([this, local] {
      std::mt19937 random(1);
      std::string text(1 << 20, 'a');
      for (auto& c : text)
        c = static_cast<char>('a' + random() % 26);
      for (uint64_t n = 0; keep_copying_; ++n) {
        std::memcpy(text.data(), &n, sizeof n);
        local->set_text(text);
        const size_t sent = host_.clipboard_count();
        host_.wait_for([&] { return host_.clipboard_count() > sent || !keep_copying_; },
                       std::chrono::seconds(5));
      }
    });
    host_.wait_for([&] { return host_.clipboard_count() > 0; });
  }

  // One key event's time from the window's queue to the host.
  std::chrono::nanoseconds one_event() {
    const size_t before = host_.input_count();
    const auto sent = Clock::now();
    window_.first.send(protocol::InputEvent{protocol::InputEvent::Key{30, true}});
    host_.wait_for([&] { return host_.input_count() > before; });
    return host_.input_times().at(before) - sent;
  }

  size_t clipboard_messages() const { return host_.clipboard_count(); }

 private:
  template <typename T>
  T on_strand(std::function<asio::awaitable<T>()> body) {
    auto future = asio::co_spawn(
        endpoint_->strand(),
        [body]() -> asio::awaitable<std::optional<T>> { co_return co_await body(); },
        asio::use_future);
    return std::move(*future.get());
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  testing::FakeLaneHost host_;
  quic::SharedEndpoint endpoint_;
  std::thread thread_;
  std::shared_ptr<quic::Connection> connection_;
  std::pair<media::InputEventQueue::Sender, media::InputEventQueue::Receiver> window_ =
      media::InputEventQueue::make();
  std::optional<media::InputLaneHandle> input_;
  std::optional<media::ClipboardLaneControl> clipboard_;
  std::atomic<bool> keep_copying_{true};
  std::thread copier_;
};

}  // namespace tavren::bench
