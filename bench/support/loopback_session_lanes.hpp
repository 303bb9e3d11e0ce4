#pragma once

// The input lane of a session's connection to a loopback media host that plays a script,
// with the host's video read off the media stream and dropped: the lane under the same
// traffic as a viewer's, without the viewer. An input event goes straight onto the window's
// queue, as the viewer's window puts it there, and is timed to its read by the host.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include "media/lanes/input_lane.hpp"
#include "peers/fake_media_host.hpp"
#include "protocol/frame.hpp"
#include "quic/stream_frames.hpp"
#include "session/host_messages.hpp"
#include "session/open_media_path.hpp"

namespace tavren::bench {

class LoopbackSessionLanes {
 public:
  using Clock = std::chrono::steady_clock;

  // As many network threads as the viewer's runtime has on two cores.
  static constexpr int kNetworkThreads = 2;

  explicit LoopbackSessionLanes(std::shared_ptr<testing::MediaHostScript> script)
      : work_(asio::make_work_guard(io_)), host_(options_for(std::move(script))) {
    for (int i = 0; i < kNetworkThreads; ++i)
      threads_.emplace_back([this] { io_.run(); });
    started_ = asio::co_spawn(io_, start(), asio::use_future).get();
  }

  LoopbackSessionLanes(const LoopbackSessionLanes&) = delete;
  LoopbackSessionLanes& operator=(const LoopbackSessionLanes&) = delete;

  ~LoopbackSessionLanes() {
    window_ = media::InputEventQueue::make();
    if (path_) {
      asio::post(path_->endpoint->strand(),
                 [connection = path_->connection] { connection->close(0, ""); });
    }
    work_.reset();
    io_.stop();
    for (auto& thread : threads_)
      thread.join();
  }

  // Whether the session and its input lane came up.
  bool ok() const { return started_; }

  // One key event's time from the window's queue to the host.
  std::chrono::nanoseconds one_event() {
    testing::LaneHost& host = host_.lanes();
    const size_t before = host.input_count();
    const auto sent = Clock::now();
    window_.first.send(protocol::InputEvent{protocol::InputEvent::Key{30, true}});
    host.wait_for([&] { return host.input_count() > before; });
    return host.input_times().at(before) - sent;
  }

 private:
  static testing::FakeMediaHostOptions options_for(std::shared_ptr<testing::MediaHostScript> s) {
    testing::FakeMediaHostOptions options;
    options.script = std::move(s);
    return options;
  }

  // Joins, starts reading the video and opens the input lane, on the path's strand.
  asio::awaitable<bool> start() {
    auto path = co_await session::open_media_path(testing::direct_grant(host_));
    if (!path.ok()) co_return false;
    path_.emplace(std::move(*path));
    co_return co_await asio::co_spawn(path_->endpoint->strand(), join_and_open(),
                                      asio::use_awaitable);
  }

  asio::awaitable<bool> join_and_open() {
    const protocol::ClientToMediaHost join{protocol::Join{}};
    if (!(co_await session::send_framed_message(path_->media_stream, join)).ok()) co_return false;
    asio::co_spawn(path_->endpoint->strand(), drop_video(path_->media_stream), asio::detached);
    std::optional<media::InputEventQueue::Receiver> input = std::move(window_.second);
    auto lane = co_await media::start_input_lane(path_->connection, input);
    if (!lane.ok()) co_return false;
    input_.emplace(std::move(*lane));
    co_return true;
  }

  // Every message read and parsed, as the session's reader does, then dropped.
  static asio::awaitable<void> drop_video(quic::Stream stream) {
    for (;;) {
      auto frame = co_await quic::read_media_frame(stream, protocol::kMediaStreamFrameBound);
      if (!frame.ok()) co_return;
      if (!protocol::decode_host_message(std::move(*frame)).ok()) co_return;
    }
  }

  asio::io_context io_{kNetworkThreads};
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  testing::FakeMediaHost host_;
  std::vector<std::thread> threads_;
  std::optional<session::MediaPath> path_;
  std::pair<media::InputEventQueue::Sender, media::InputEventQueue::Receiver> window_ =
      media::InputEventQueue::make();
  std::optional<media::InputLaneHandle> input_;
  bool started_ = false;
};

}  // namespace tavren::bench
