/*
 * Turns a session grant into an open connection with one bidirectional stream, packed in a
 * MediaPath. The public function moves the work onto a new strand, where the grant is checked for
 * a native handoff with an endpoint before via_relay picks the route. The relay route joins first
 * and derives the direct-path state from what the join returned; the direct route opens an
 * endpoint, connects and opens the stream itself. A failed step returns its error at once, and a
 * MediaPath is filled only after the network steps have succeeded.
 */
#include "session/open_media_path.hpp"

#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "env/log.hpp"
#include "quic/endpoints.hpp"
#include "quic/on_strand.hpp"
#include "relay/relay_join.hpp"
#include "session/local_candidates.hpp"
#include "session/session_errors.hpp"

namespace tavren::session {
namespace {

// An upper limit, not a required length: substr takes a shorter pin whole, so 0123abcd is logged
// as it is.
constexpr size_t kLoggedPinLength = 16;

asio::awaitable<Result<MediaPath>> relay_route(const protocol::SessionGrant& grant,
                                               const protocol::NativeHandoff& native,
                                               const ConnectEnvironment& environment) {
  relay::RelayJoinRequest request;
  request.session = grant.session;
  request.token = native.media_token;
  request.relay_endpoint = *native.relay_endpoint;
  request.role = protocol::RelayRole::Client;
  request.family = native.relay_family;
  auto joined = co_await relay::relay_join(request, environment.lookup);
  if (!joined.ok()) co_return classify_relay_join_error(std::move(joined).error());
  relay::RelayJoin join = std::move(joined).value();

  MediaPath path;
  // Host addresses need both flags; with p2p on and p2p_local off, only the reflexive address can
  // be listed. This has to run before join.endpoint is moved out below, because the host candidate
  // takes its port from that endpoint.
  auto candidates = local_candidates(join, native.p2p && native.p2p_local);
  auto direct = new_direct_path_state(std::move(candidates), std::move(join.probes));
  // The endpoint is passed without a move because path.endpoint takes it afterwards; trial and
  // path share one socket.
  direct = arm_direct_path(std::move(direct), p2p_trial_config(grant, join.endpoint));
  // Policy is applied last, so with p2p off nothing gathered above remains in the path.
  path.direct = apply_direct_path_policy(std::move(direct), native.p2p);
  path.endpoint = std::move(join.endpoint);
  // Copied before the next line moves the connection out; in the other order path.datagrams would
  // be null.
  if (join.datagrams) path.datagrams = join.connection;
  path.connection = std::move(join.connection);
  path.media_stream = std::move(join.hello_stream);
  path.nat_check = join.nat_check;
  co_return path;
}

Result<quic::SharedEndpoint> open_host_endpoint(const asio::any_io_executor& executor,
                                                const protocol::NativeHandoff& native,
                                                const protocol::SocketAddress& toward) {
  if (native.host_cert_sha256) {
    const std::string& pin = *native.host_cert_sha256;
    TAVREN_LOG_INFO(log::kSessionConnectTarget,
                    "media: verifying the host by certificate pin, not by name",
                    {{"pin", pin.substr(0, kLoggedPinLength)}});
    return quic::open_pinned_endpoint(executor, kMediaAlpn, pin, toward);
  }
  TAVREN_LOG_INFO(log::kSessionConnectTarget,
                  "media: no host pin in this grant, so the host is verified by name against the "
                  "deployment root");
  return quic::open_verified_endpoint(executor, kMediaAlpn, toward);
}

asio::awaitable<Result<MediaPath>> direct_route(const protocol::NativeHandoff& native) {
  // Only a literal: a host name here would need a lookup the grant never asked for.
  const auto parsed = protocol::parse_socket_address(*native.relay_endpoint);
  // When the text does not parse, a default address stands in until the check below, so an error
  // from opening the endpoint is reported ahead of the syntax error.
  const protocol::SocketAddress host =
      parsed ? protocol::canonical_address(*parsed) : protocol::SocketAddress{};
  const auto executor = co_await asio::this_coro::executor;
  TAVREN_CO_ASSIGN_OR_RETURN(auto endpoint, open_host_endpoint(executor, native, host));
  if (!parsed) co_return Error("bad media endpoint: invalid socket address syntax");

  // The same name is sent for every host, so a host verified by name needs a certificate valid for
  // localhost.
  const std::string server_name = "localhost";
  auto connecting = endpoint->connect(host, server_name);
  TAVREN_CO_ASSIGN_OR_RETURN(auto connection, co_await std::move(connecting));
  auto stream = connection->open_bidi_stream();
  if (!stream.ok()) {
    // No MediaPath holds the connection yet, so it is closed explicitly before the error is
    // returned.
    connection->close(0, "");
    co_return std::move(stream).error();
  }
  MediaPath path;
  path.endpoint = std::move(endpoint);
  path.datagrams = connection;
  path.connection = std::move(connection);
  path.media_stream = std::move(stream).value();
  co_return path;
}

asio::awaitable<Result<MediaPath>> open_on_strand(const protocol::SessionGrant& grant,
                                                  const ConnectEnvironment& environment) {
  const auto* native = std::get_if<protocol::NativeHandoff>(&grant.handoff.value);
  if (native == nullptr)
    co_return Error("external-engine desktop; the native client can't present it");
  // Checked once for both routes, which dereference the endpoint without looking again.
  if (!native->relay_endpoint) co_return Error("grant carries no media endpoint");
  if (native->via_relay) co_return co_await relay_route(grant, *native, environment);
  co_return co_await direct_route(*native);
}

}  // namespace

// The grant and environment pass by reference through the inner coroutines, so the caller must
// keep both alive until the awaitable has finished.
asio::awaitable<Result<MediaPath>> open_media_path(const protocol::SessionGrant& grant,
                                                   const ConnectEnvironment& environment) {
  // The endpoint the path opens takes this strand as its own, so the opening runs in the
  // order of the connection it makes, whatever threads the caller's runtime runs.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto opening = quic::on_strand(std::move(strand), open_on_strand(grant, environment));
  co_return co_await std::move(opening);
}

}  // namespace tavren::session
