#pragma once

// A client connection to the fake lane host, on an io_context the test thread runs.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "media/lanes/clipboard_lane.hpp"
#include "peers/fake_lane_host.hpp"
#include "quic/endpoint.hpp"
#include "quic/udp_socket.hpp"
#include "support/deadline.hpp"
#include "support/runtime_threads.hpp"
#include "trust/pin.hpp"

namespace tavren::media::testing {

class LaneFixture : public ::testing::Test {
 protected:
  void SetUp() override { connection = connect(); }

  std::shared_ptr<quic::Connection> connect() {
    if (!endpoint) endpoint = open_endpoint();
    auto connected = run<Result<std::shared_ptr<quic::Connection>>>(
        [this] { return endpoint->connect(host.address(), "localhost"); });
    if (!connected || !connected->ok()) {
      ADD_FAILURE() << (connected ? connected->error().full() : "no connection");
      return nullptr;
    }
    return connected->value();
  }

  // Runs `body` on the endpoint's strand until it ends.
  template <typename T>
  std::optional<T> run(std::function<asio::awaitable<T>()> body,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
    auto future = asio::co_spawn(
        endpoint->strand(),
        [body]() -> asio::awaitable<std::optional<T>> { co_return co_await body(); },
        asio::use_future);
    const bool done = run_until(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        limit);
    if (!done) {
      ADD_FAILURE() << "timed out";
      return std::nullopt;
    }
    return future.get();
  }

  // Runs `work` on the endpoint's strand, where the connection lives, and waits for it.
  void on_strand(const std::function<void()>& work) {
    run<bool>([work]() -> asio::awaitable<bool> {
      work();
      co_return true;
    });
  }

  // Starts a task on the endpoint's strand and leaves it running.
  void spawn(asio::awaitable<void> task) {
    asio::co_spawn(endpoint->strand(), std::move(task), asio::detached);
  }

  // Runs the client side until `condition` holds; the limit is generous because a loaded
  // machine under the sanitizers takes seconds over a megabyte of clipboard.
  bool run_until(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
    const tavren::testing::Deadline deadline(limit);
    io.restart();
    const tavren::testing::ExtraRuntimeThreads extra(io);
    while (!condition()) {
      if (deadline.passed()) return false;
      io.run_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Runs the client side for a while, for what must not happen.
  void run_for(std::chrono::milliseconds span) {
    run_until([] { return false; }, span);
  }

  // Ends the clipboard lane's tasks and waits for them, so that no job is left on the
  // clipboard's worker to resume on `io` once it is gone.
  void end_clipboard_lane(std::optional<ClipboardLaneControl>& control) {
    if (!control) return;
    on_strand([&] { control->abort(); });
    EXPECT_TRUE(run_until([&] { return control->running() == 0; }))
        << "the clipboard lane's tasks did not end";
  }

  asio::io_context io;
  tavren::testing::FakeLaneHost host;
  quic::SharedEndpoint endpoint;
  std::shared_ptr<quic::Connection> connection;

 private:
  quic::SharedEndpoint open_endpoint() {
    auto config = std::make_shared<quic::ClientConfig>();
    config->alpn = "vesk-media/1";
    config->verifier = [pin = host.pin()](trust::ByteView ee, std::span<const trust::Der>,
                                          std::string_view) {
      return trust::check_pinned_certificate(ee, pin);
    };
    quic::TransportSettings transport;
    transport.idle_timeout = std::chrono::milliseconds(5000);
    config->transport = std::make_shared<const quic::TransportSettings>(transport);
    auto socket = quic::create_udp_socket(*protocol::parse_socket_address("0.0.0.0:0"),
                                          quic::UdpSocketEnvironment{.link_report = [] {}});
    EXPECT_TRUE(socket.ok());
    return quic::Endpoint::open(io.get_executor(), std::move(*socket), config);
  }
};

}  // namespace tavren::media::testing
