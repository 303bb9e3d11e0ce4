/*
 * Runs one time-limited QUIC handshake with a peer address and reports how it went.
 * punch_handshake moves the work onto the endpoint's strand, where handshake_here starts the
 * connection and then awaits two coroutines together: one waits for the handshake, the other for
 * the timer. Each can end the other's wait, by cancelling the timer or by abandoning the
 * connection. They share the timer and the expired flag, which live in handshake_here's frame.
 */
#include "session/direct_path/punch_handshake.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "env/log.hpp"
#include "quic/on_strand.hpp"

namespace tavren::session {
namespace {

// Fractions are cut off, so 1.9 ms gives 1. Negative durations give 0, and those too long for 32
// bits give the largest value.
uint32_t saturated_ms(std::chrono::nanoseconds duration) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<uint32_t>::max()));
}

asio::awaitable<Status> await_handshake(std::shared_ptr<quic::Connection> connection,
                                        asio::steady_timer& limit) {
  Status shaken = co_await connection->handshake();
  // Wakes enforce_limit at once, whether the handshake succeeded or failed; otherwise the attempt
  // would last until the full limit.
  limit.cancel();
  co_return shaken;
}

// A peer that never answers is dropped without a word when the limit passes.
asio::awaitable<void> enforce_limit(asio::steady_timer& limit, bool& expired,
                                    std::shared_ptr<quic::Connection> connection) {
  // as_tuple turns a cancelled wait into an error code. Without it the normal, successful case
  // would throw.
  auto [ec] = co_await limit.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  // The timer can expire just as the handshake completes, too late for cancel to produce an error.
  // The second test keeps such a finished connection from being abandoned.
  if (ec || connection->handshake_done()) co_return;
  expired = true;
  connection->abandon();
}

void log_report(const HandshakeReport& report, std::string_view peer) {
  if (report.connected) {
    TAVREN_LOG_INFO(log::kMediaPunchTarget, "p2p: a QUIC handshake completed over the punched path",
                    {{"peer", peer},
                     {"addr", protocol::to_string(report.addr)},
                     {"handshake_ms", report.handshake_ms.value_or(0)},
                     {"rtt_ms", report.rtt_ms.value_or(0)}});
  } else {
    TAVREN_LOG_INFO(log::kMediaPunchTarget, "p2p: no QUIC handshake over the punched path",
                    {{"peer", peer},
                     {"addr", protocol::to_string(report.addr)},
                     {"error", report.error.value_or("")}});
  }
}

}  // namespace

std::string limit_text(std::chrono::milliseconds limit) {
  // 3000 gives "3s", while 1500 stays "1500ms".
  if (limit.count() % 1000 == 0) return fmt::format("{}s", limit.count() / 1000);
  return fmt::format("{}ms", limit.count());
}

namespace {

// On the endpoint's strand, where its connections live.
asio::awaitable<HandshakeAttempt> handshake_here(protocol::SocketAddress peer,
                                                 quic::SharedEndpoint endpoint,
                                                 quic::SharedClientConfig config,
                                                 std::string peer_label,
                                                 std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  HandshakeAttempt attempt;
  // Set first so that a failed attempt also names the address tried; success overwrites it with
  // the connection's own.
  attempt.report.addr = peer;
  // The pin alone decides; the name only has to be one.
  auto started = endpoint->start_connection(peer, protocol::to_string(peer.ip), std::move(config));
  if (!started.ok()) {
    attempt.report.error = "could not start the handshake: " + started.error().full();
    log_report(attempt.report, peer_label);
    co_return attempt;
  }
  std::shared_ptr<quic::Connection> connection = std::move(started).value();
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  bool expired = false;
  using namespace asio::experimental::awaitable_operators;
  // Both coroutines hold references to timer and expired. That works because this frame stays
  // suspended until both have ended. The void side adds nothing to the result, so the await yields
  // just the Status.
  auto both = await_handshake(connection, timer) && enforce_limit(timer, expired, connection);
  const Status shaken = co_await std::move(both);

  // Tested before shaken, so that a timeout is reported as the limit and not as whatever error the
  // abandoned handshake returned.
  if (expired) {
    attempt.report.error = "no handshake within " + limit_text(limit);
  } else if (!shaken.ok()) {
    attempt.report.error = shaken.error().full();
  } else {
    attempt.report.connected = true;
    attempt.report.handshake_ms = saturated_ms(std::chrono::steady_clock::now() - start);
    attempt.report.rtt_ms = saturated_ms(connection->stats().rtt);
    attempt.report.addr = connection->remote_address();
    // Handed over last, because the lines above still read from the connection.
    attempt.connection = std::move(connection);
  }
  log_report(attempt.report, peer_label);
  co_return attempt;
}

}  // namespace

asio::awaitable<HandshakeAttempt> punch_handshake(protocol::SocketAddress peer,
                                                  quic::SharedEndpoint endpoint,
                                                  quic::SharedClientConfig config,
                                                  std::string peer_label,
                                                  std::chrono::milliseconds limit) {
  // Copied before endpoint is moved into the coroutine below. That coroutine's body does not start
  // until it is awaited, so creating it here runs nothing off the strand.
  auto strand = endpoint->strand();
  auto shaking =
      handshake_here(peer, std::move(endpoint), std::move(config), std::move(peer_label), limit);
  if (strand.running_in_this_thread()) co_return co_await std::move(shaking);
  co_return co_await quic::on_strand(std::move(strand), std::move(shaking));
}

}  // namespace tavren::session
