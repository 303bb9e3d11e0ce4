// Time from the connect call to an open media path on loopback, beside the bare QUIC
// handshake with the same peer in the same run: what the relay hello, the NAT check and
// the verification set-up add to the transport's own cost.

#include <cstdlib>
#include <future>
#include <memory>

#include <benchmark/benchmark.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "bench/support/bare_connection.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/fake_relay.hpp"
#include "peers/session_pki.hpp"
#include "quic/client_configs.hpp"
#include "session/open_media_path.hpp"

namespace tavren::bench {
namespace {

// Runs one coroutine to its end on the calling thread, checking its future between handlers; get()
// rethrows whatever the coroutine threw. Handlers still queued by then stay in the context for the
// next call.
template <typename T>
T run(asio::io_context& io, asio::awaitable<T> body) {
  auto future = asio::co_spawn(io, std::move(body), asio::use_future);
  // A context that ran out of work counts as stopped, and run_one_for would then return at once
  // without running anything, so each call clears that state first.
  io.restart();
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    io.run_one_for(std::chrono::milliseconds(50));
  return future.get();
}

void trust_the_test_roots() {
  ::setenv("TAVREN_TLS_ROOTS", testing::session_pki()["root"].cert_path.c_str(), 1);
}

protocol::SessionGrant grant_for(const protocol::SocketAddress& to, bool via_relay,
                                 std::optional<std::string> pin) {
  protocol::NativeHandoff native;
  native.media_token = "media-token";
  native.relay_endpoint = protocol::to_string(to);
  native.via_relay = via_relay;
  native.host_cert_sha256 = std::move(pin);
  protocol::SessionGrant grant;
  grant.session = protocol::SessionId("bench");
  grant.handoff.value = native;
  return grant;
}

// The coroutine holds the grant by reference, so the caller's grant has to outlive it; run()
// blocks until the coroutine ends, which keeps that true here.
asio::awaitable<bool> open_path(const protocol::SessionGrant& grant) {
  auto path = co_await session::open_media_path(grant);
  if (!path.ok()) co_return false;
  // The close call falls inside the timed iteration, as it does in bare_handshake, so both sides
  // of the comparison carry it.
  path->connection->close(0, "");
  co_return true;
}

// A fresh endpoint and one handshake, as connect makes them, with a configuration built
// beforehand.
asio::awaitable<bool> bare_handshake(quic::SharedClientConfig config, protocol::SocketAddress to) {
  auto connecting = bare_connection(std::move(config), to);
  auto bare = co_await std::move(connecting);
  if (!bare) co_return false;
  bare->connection->close(0, "");
  co_return true;
}

// Calls body anew for each iteration, because an awaitable can be awaited only once.
void measure(benchmark::State& state, asio::io_context& io,
             const std::function<asio::awaitable<bool>()>& body) {
  for (auto _ : state) {
    if (!run(io, body())) {
      // SkipWithError does not leave a range-for loop by itself, hence the break.
      state.SkipWithError("connect failed");
      break;
    }
  }
}

void BM_DirectMediaPath(benchmark::State& state) {
  trust_the_test_roots();
  testing::FakeMediaHost host;
  const auto grant = grant_for(host.address(), false, host.pin());
  // Declared after the host and so destroyed before it: handlers still queued here are dropped
  // while the peer exists.
  asio::io_context io;
  measure(state, io, [&] { return open_path(grant); });
}

void BM_DirectHandshake(benchmark::State& state) {
  trust_the_test_roots();
  testing::FakeMediaHost host;
  // Built once outside the timed loop, so an iteration pays for the endpoint and the handshake but
  // not for this.
  auto config = quic::pinned_endpoint_config("vesk-media/1", host.pin());
  asio::io_context io;
  measure(state, io, [&] { return bare_handshake(*config, host.address()); });
}

void BM_RelayMediaPath(benchmark::State& state) {
  trust_the_test_roots();
  testing::FakeRelay relay;
  const auto grant = grant_for(relay.address(), true, std::nullopt);
  asio::io_context io;
  measure(state, io, [&] { return open_path(grant); });
}

void BM_RelayHandshake(benchmark::State& state) {
  trust_the_test_roots();
  testing::FakeRelay relay;
  auto config = quic::relay_client_config("vesk-relay/1");
  asio::io_context io;
  measure(state, io, [&] { return bare_handshake(*config, relay.address()); });
}

// Wall time, because CPU time would leave out the waits in run_one_for for the peer's answers.
BENCHMARK(BM_DirectMediaPath)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectHandshake)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayMediaPath)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayHandshake)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavren::bench
