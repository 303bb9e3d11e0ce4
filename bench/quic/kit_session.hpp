#pragma once

// Our client connected to the test kit's QUIC server on 127.0.0.1, both in this process:
// the server on its own thread, the client on the calling one, each pinned to its own
// core while the session lasts.

#include <future>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "core_pinning.hpp"
#include "matched_settings.hpp"
#include "peers/quic_peer.hpp"
#include "platform/error.hpp"
#include "quic/endpoint.hpp"
#include "support/test_pki.hpp"

namespace tavren::bench {

// A self-signed certificate for "localhost" and 127.0.0.1, made once per process.
const testing::TestCert& bench_certificate();

// Kit options presenting the bench certificate, with `alpn`.
testing::QuicPeerOptions bench_peer_options(const std::string& alpn = "tavren-bench/1");

// Pins the bench certificate; datagrams are taken.
quic::SharedClientConfig bench_client_config(const std::string& alpn = "tavren-bench/1");

struct SessionSetup {
  // Off: the client reads one datagram per receive, as the reference client does.
  bool receive_coalescing = true;
  // Both ends' sockets get the reference's buffers instead of ours.
  bool kernel_default_buffers = false;
};

class KitSession {
 public:
  static Result<std::unique_ptr<KitSession>> connect(testing::QuicPeerOptions options,
                                                     SessionSetup setup = {});
  ~KitSession();

  // Runs `body` on the client's strand until it finishes.
  template <typename T>
  T run(std::function<asio::awaitable<T>()> body) {
    auto future =
        asio::co_spawn(endpoint_->strand(), as_optional<T>(std::move(body)), asio::use_future);
    io_.restart();
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      io_.run_one();
    return *future.get();
  }

  quic::Connection& connection() { return *connection_; }
  testing::QuicPeer& peer() { return *peer_; }
  // The cores the two sides run on; nothing when they could not be pinned.
  const std::optional<CorePair>& cores() const { return cores_; }

 private:
  KitSession() = default;
  // co_spawn's future needs a default-constructible value.
  template <typename T>
  static asio::awaitable<std::optional<T>> as_optional(std::function<asio::awaitable<T>()> body) {
    co_return co_await body();
  }

  // Declared before the rest, so that they are undone last.
  std::optional<KernelDefaultSocketBuffers> socket_buffers_;
  std::optional<PinnedThread> client_pin_;
  std::optional<CorePair> cores_;
  asio::io_context io_;
  std::unique_ptr<testing::QuicPeer> peer_;
  quic::SharedEndpoint endpoint_;
  std::shared_ptr<quic::Connection> connection_;
};

}  // namespace tavren::bench
