#pragma once

// A client io_context on the test thread, and a throw-away PKI for the test peers.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "peers/quic_peer.hpp"
#include "quic/endpoint.hpp"
#include "support/run_on_executor.hpp"
#include "support/runtime_threads.hpp"
#include "support/test_pki.hpp"

namespace tavren::quic::testing {

using tavren::testing::QuicPeer;
using tavren::testing::QuicPeerOptions;
using tavren::testing::TestPki;

// Certificates shared by the tests of one process.
TestPki& loopback_pki();

// Peer options for the named end-entity certificate and its issuer chain.
QuicPeerOptions peer_options(const std::string& leaf, const std::string& alpn = "vesk-media/1");

template <typename T>
asio::awaitable<std::optional<T>> as_optional(std::function<asio::awaitable<T>()> body) {
  co_return co_await body();
}

// Runs `body` on `io` for at most `limit`; an unfinished body fails the test. The default
// leaves room for a loaded machine running sanitized builds.
template <typename T>
std::optional<T> run_bounded(asio::io_context& io, const asio::any_io_executor& executor,
                             std::function<asio::awaitable<T>()> body,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
  auto future = asio::co_spawn(executor, as_optional<T>(std::move(body)), asio::use_future);
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  {
    const tavren::testing::ExtraRuntimeThreads extra(io);
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
      io.run_for(std::chrono::milliseconds(10));
    }
  }
  if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    ADD_FAILURE() << "timed out";
    return std::nullopt;
  }
  return *future.get();
}

// An endpoint on loopback of the destination's family, with `config` as its default.
SharedEndpoint loopback_endpoint(asio::io_context& io, const protocol::SocketAddress& toward,
                                 SharedClientConfig config);

// A configuration that accepts exactly the named certificate.
SharedClientConfig pinned_config(const std::string& leaf, const std::string& alpn = "vesk-media/1");

protocol::SocketAddress v4_any();

// Sends `message` as one binary frame on a new stream and reads the peer's echo of it.
asio::awaitable<Result<std::vector<uint8_t>>> echo_binary_frame(Connection& connection,
                                                                std::span<const uint8_t> message);

}  // namespace tavren::quic::testing

namespace tavren::quic::testing {

// A client connected to a test peer on 127.0.0.1.
class PeerSession {
 public:
  explicit PeerSession(QuicPeerOptions options, SharedClientConfig config = nullptr);

  asio::io_context io;
  std::unique_ptr<QuicPeer> peer;
  SharedEndpoint endpoint;
  std::shared_ptr<Connection> connection;

  template <typename T>
  std::optional<T> run(std::function<asio::awaitable<T>()> body,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
    return run_bounded<T>(io, endpoint->strand(), std::move(body), limit);
  }

  // Runs `work` on the endpoint's strand, where the connection lives, and gives its result.
  template <typename Work>
  auto on_strand(Work&& work) {
    return tavren::testing::run_on(io, endpoint->strand(), std::forward<Work>(work));
  }
};

}  // namespace tavren::quic::testing
