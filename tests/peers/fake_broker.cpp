/*
 * Plays a scripted broker over QUIC. For each stream the viewer opens, one coroutine reads
 * length-framed requests, records them and carries out the script entry with the same index; for
 * each connection, another waits for it to close and counts it. Both work on a shared state, whose
 * mutex and condition variable let test threads read the records or wait for them. The
 * certificates come from one set that all brokers of the process share.
 */
#include "peers/fake_broker.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "support/test_pki.hpp"
#include "trust/purposes.hpp"

namespace tavren::testing {
namespace {

// Large enough for any request the viewer sends, so that a torn frame shows as one.
constexpr uint32_t kLargestRequest = 1u << 20;
// Longer than any test holds a silent stream open.
constexpr std::chrono::seconds kSilence{120};

// Built once on first use, so the brokers and trusted_root() agree on the roots. The two leaves
// differ only in name and issuer, so a client that trusts only broker-root turns down
// foreign-broker for its chain and not for its host names or purpose.
TestPki& broker_pki() {
  static TestPki pki;
  static const bool defined = [] {
    const auto ca = [](std::string name) {
      CertRequest r;
      r.name = std::move(name);
      r.ca = true;
      return r;
    };
    const auto leaf = [](std::string name, std::string issuer) {
      CertRequest r;
      r.name = std::move(name);
      r.issuer = std::move(issuer);
      r.purposes = {std::string(trust::kServerAuthPurpose)};
      r.dns_names = {"localhost"};
      r.ip_addresses = {"127.0.0.1", "::1"};
      return r;
    };
    pki.define(ca("broker-root"));
    pki.define(ca("foreign-root"));
    pki.define(leaf("broker", "broker-root"));
    pki.define(leaf("foreign-broker", "foreign-root"));
    return true;
  }();
  (void)defined;
  return pki;
}

// Nothing is escaped: a quote or backslash in `text` would make the JSON invalid.
std::string quoted(std::string_view text) {
  // Test texts are plain: letters, digits and a few marks that need no escape.
  return fmt::format("\"{}\"", text);
}

uint32_t big_endian_length(const std::vector<uint8_t>& header) {
  return (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) |
         uint32_t{header[3]};
}

}  // namespace

BrokerAnswer BrokerAnswer::reply(std::string_view body) {
  return {Kind::Send, control_frame(body)};
}

BrokerAnswer BrokerAnswer::raw(std::vector<uint8_t> bytes) {
  return {Kind::Send, std::move(bytes)};
}

std::vector<uint8_t> control_frame(std::string_view body) {
  // Sized once and filled in place: no insert that grows the vector.
  const auto n = static_cast<uint32_t>(body.size());
  std::vector<uint8_t> frame(4 + body.size());
  // The highest byte goes first: for a 300-byte body the shifts by 24, 16, 8 and 0 give 0, 0, 1,
  // 44.
  for (int i = 0; i < 4; ++i)
    frame[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
  std::copy(body.begin(), body.end(), frame.begin() + 4);
  return frame;
}

std::string authenticated_reply(std::string_view client, std::string_view tenant) {
  return fmt::format(R"({{"Authenticated":{{"client":{},"tenant":{}}}}})", quoted(client),
                     quoted(tenant));
}

// `grant` goes in without quotes, as it must be a JSON object already.
std::string granted_reply(std::string_view grant) {
  return fmt::format(R"({{"SessionGranted":{}}})", grant);
}

std::string error_reply(std::string_view code, std::string_view message) {
  return fmt::format(R"({{"Error":{{"code":{},"message":{}}}}})", quoted(code), quoted(message));
}

std::string sample_grant() {
  return R"({"session":"session-1","host":"host-1","desktop":"dev-desktop",)"
         R"("expires_at_unix_ms":1906502400000,"handoff":{"Native":{"media_token":"media-token",)"
         R"("relay_endpoint":"127.0.0.1:4433","via_relay":false,"host_cert_sha256":null,)"
         R"("p2p":true,"p2p_local":false,"relay_family":null}}})";
}

// The mutex guards `requests` and `closed`, which test threads read. `answers` is filled before
// the peer is made and only read afterwards, so it needs no lock.
struct FakeBroker::State {
  std::vector<BrokerAnswer> answers;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::vector<uint8_t>> requests;
  unsigned closed = 0;
  // Touched only on the peer's thread.
  std::vector<std::weak_ptr<quic::Connection>> connections;

  void record(std::vector<uint8_t> frame) {
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(frame));
    }
    changed.notify_all();
  }

  // The list holds weak pointers so that it keeps no connection alive; those already gone are
  // skipped.
  void close_connections() {
    for (auto& weak : connections) {
      if (auto connection = weak.lock()) connection->close(1, "broker going away");
    }
  }

  // Reads requests as frames and answers each from the script.
  static asio::awaitable<void> serve(std::shared_ptr<State> state, quic::Stream stream) {
    // The index belongs to the stream, so each new stream starts the script again from its first
    // answer.
    for (size_t index = 0;; ++index) {
      auto header = co_await stream.read_exact(4);
      if (!header.ok()) co_return;
      const uint32_t length = big_endian_length(*header);
      // A request that announces more than the bound ends the coroutine with no record and no
      // answer.
      if (length > kLargestRequest) co_return;
      auto body = co_await stream.read_exact(length);
      if (!body.ok()) co_return;
      // The record keeps the header too, and is made before the answer, so a test that has the
      // reply finds the request.
      std::vector<uint8_t> frame = std::move(*header);
      frame.insert(frame.end(), body->begin(), body->end());
      state->record(std::move(frame));

      const BrokerAnswer answer =
          index < state->answers.size() ? state->answers[index] : BrokerAnswer::silent();
      switch (answer.kind) {
        case BrokerAnswer::Kind::Send:
          if (!(co_await stream.write_all(answer.bytes)).ok()) co_return;
          continue;
        case BrokerAnswer::Kind::Silent: {
          // Holding the stream keeps its sending side open.
          asio::steady_timer timer(co_await asio::this_coro::executor, kSilence);
          co_await timer.async_wait(asio::use_awaitable);
          co_return;
        }
        case BrokerAnswer::Kind::Finish:
          (void)stream.finish();
          co_return;
        case BrokerAnswer::Kind::Reset:
          (void)stream.reset(1);
          co_return;
        case BrokerAnswer::Kind::CloseConnection:
          // This coroutine has only the stream and not its connection, so it closes every
          // connection of the broker that is still alive.
          state->close_connections();
          co_return;
      }
    }
  }

  // Counts the connection once it has closed, whoever closed it.
  static asio::awaitable<void> watch(std::shared_ptr<State> state,
                                     std::shared_ptr<quic::Connection> connection) {
    state->connections.push_back(connection);
    // What the datagrams hold does not matter: the read fails once the connection has closed, and
    // that ends the loop. The `connection` parameter keeps the object alive until then.
    while ((co_await connection->read_datagram()).ok()) {
    }
    {
      std::lock_guard lock(state->mutex);
      ++state->closed;
    }
    state->changed.notify_all();
  }
};

FakeBroker::FakeBroker(FakeBrokerOptions options) : state_(std::make_shared<State>()) {
  // The script has to be in place before the peer is made below, since streams may be served from
  // then on.
  state_->answers = std::move(options.answers);
  auto& pki = broker_pki();
  const auto& cert = pki[options.foreign_certificate ? "foreign-broker" : "broker"];
  QuicPeerOptions peer;
  peer.alpn = "vesk-control/1";
  peer.certificate_pem = cert.pem;
  peer.key_path = cert.key_path;
  peer.bind = options.bind;
  peer.datagrams = false;
  // The callbacks hold the state and not `this`, so a running coroutine does not depend on the
  // FakeBroker object.
  peer.on_stream = [state = state_](quic::Stream stream) {
    return State::serve(state, std::move(stream));
  };
  peer.on_connected = [state = state_](std::shared_ptr<quic::Connection> connection) {
    return State::watch(state, std::move(connection));
  };
  peer_ = std::make_unique<QuicPeer>(std::move(peer));
}

FakeBroker::~FakeBroker() = default;

FakeBrokerOptions FakeBroker::granting(std::string grant) {
  FakeBrokerOptions options;
  // Answers go by position alone: the first request gets Authenticated whatever it says.
  options.answers = {BrokerAnswer::reply(authenticated_reply("client-7", "acme")),
                     BrokerAnswer::reply(granted_reply(grant)), BrokerAnswer::finish()};
  return options;
}

std::filesystem::path FakeBroker::trusted_root() {
  return broker_pki()["broker-root"].cert_path;
}

std::vector<std::vector<uint8_t>> FakeBroker::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

bool FakeBroker::wait_for_requests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // The count covers all streams since the start, so a wait for requests that have already arrived
  // returns at once. False means the limit passed first.
  return state_->changed.wait_for(lock, limit, [&] { return state_->requests.size() >= count; });
}

bool FakeBroker::wait_for_closed_connections(unsigned count,
                                             std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->closed >= count; });
}

}  // namespace tavren::testing
