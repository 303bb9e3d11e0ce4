/*
 * Joins a relay session in one coroutine: resolve the endpoint, open a probing endpoint, connect,
 * exchange one hello, then check the NAT mapping. The RelayJoin is filled step by step and passed
 * by reference to the helpers, which use its connection and probe channel. Errors up to the ready
 * reply fail the join, whereas the NAT check only yields an optional result and can't fail it.
 */
#include "relay/relay_join.hpp"

#include <asio/this_coro.hpp>

#include "env/log.hpp"
#include "protocol/control/control_frames.hpp"
#include "protocol/overloaded.hpp"
#include "quic/client_configs.hpp"
#include "quic/endpoints.hpp"
#include "quic/stream_frames.hpp"
#include "relay/nat_check.hpp"
#include "relay/relay_errors.hpp"

namespace tavren::relay {
namespace {

// Writes one Hello frame and reads one control frame as its answer. The stream is left open,
// because the caller keeps it for the session.
asio::awaitable<Result<protocol::RelayReply>> exchange_hello(quic::Stream& stream,
                                                             const RelayJoinRequest& request) {
  const protocol::RelayRequest hello{
      protocol::RelayHello{request.session, request.token, request.role}};
  TAVREN_CO_ASSIGN_OR_RETURN(const auto frame, protocol::write_relay_request(hello));
  TAVREN_CO_RETURN_IF_ERROR(co_await stream.write_all(frame));
  TAVREN_CO_ASSIGN_OR_RETURN(const auto body, co_await quic::read_control_frame(stream));
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  co_return protocol::parse_relay_reply(text);
}

// The ready reply, or the join's error for the other two.
Result<protocol::RelayReady> ready_of(protocol::RelayReply reply) {
  if (auto* rejected = std::get_if<protocol::RelayRejection>(&reply.value)) {
    return relay_rejected(std::move(rejected->reason));
  }
  if (std::holds_alternative<protocol::RelayStatsReply>(reply.value)) {
    return Error("relay sent a Stats reply to a Hello request");
  }
  // The two checks above leave only the ready reply. A further reply kind would need its own check
  // before this line, since std::get throws on a mismatch.
  return std::get<protocol::RelayReady>(std::move(reply.value));
}

asio::awaitable<Result<protocol::RelayReady>> say_hello(RelayJoin& join,
                                                        const RelayJoinRequest& request) {
  // The stream is stored in the join before the exchange, so a successful join hands over the same
  // stream the hello went out on.
  TAVREN_CO_ASSIGN_OR_RETURN(join.hello_stream, join.connection->open_bidi_stream());
  TAVREN_CO_ASSIGN_OR_RETURN(auto reply, co_await exchange_hello(join.hello_stream, request));
  co_return ready_of(std::move(reply));
}

// Without a reflexive address there is nothing to compare, so the result is empty. With an address
// but no second port, the result is a NatCheck whose mapping is Unknown. Only when both are
// present are requests sent.
asio::awaitable<std::optional<NatCheck>> check_nat(RelayJoin& join, const RelayTarget& relay,
                                                   std::optional<uint16_t> stun_port,
                                                   const std::string& token) {
  if (!join.reflexive) {
    TAVREN_LOG_DEBUG(log::kRelayTarget,
                     "relay: no reflexive address offered; this relay predates it");
    co_return std::nullopt;
  }
  TAVREN_LOG_INFO(log::kRelayTarget,
                  "relay: this is the address the relay sees us at -- our server-reflexive "
                  "candidate",
                  {{"reflexive", protocol::to_string(*join.reflexive)}});
  if (!stun_port) {
    TAVREN_LOG_DEBUG(log::kRelayTarget,
                     "relay: this relay offers no second port, so this socket's NAT type stays "
                     "unknown");
    co_return classify_nat_mapping(*join.reflexive, std::nullopt);
  }
  // The second port is taken to be on the IP that was connected to. That IP is already canonical,
  // which matters because an answer counts only if its sender equals this target; an IPv4-mapped
  // spelling of it would not match.
  const protocol::SocketAddress target{relay.address.ip, *stun_port};
  ProbeChannelLink link(join.probes);
  co_return co_await run_nat_check(link, target, token, *join.reflexive);
}

}  // namespace

asio::awaitable<Result<RelayJoin>> relay_join(const RelayJoinRequest& request,
                                              const NameLookup& lookup) {
  TAVREN_CO_ASSIGN_OR_RETURN(
      const RelayTarget relay,
      co_await resolve_relay_endpoint(request.relay_endpoint, request.family, lookup));
  const auto executor = co_await asio::this_coro::executor;
  TAVREN_CO_ASSIGN_OR_RETURN(auto probing,
                             quic::open_probing_endpoint(executor, kRelayAlpn, relay.address));
  TAVREN_CO_ASSIGN_OR_RETURN(auto config, quic::relay_client_config(kRelayAlpn));

  RelayJoin join;
  join.endpoint = std::move(probing.endpoint);
  join.probes = quic::ProbeChannel{std::move(probing.socket), std::move(probing.probes)};
  auto connecting = join.endpoint->connect(relay.address, relay.server_name, std::move(config));
  TAVREN_CO_ASSIGN_OR_RETURN(join.connection, co_await std::move(connecting));
  auto ready = co_await say_hello(join, request);
  // From here on a connection exists, so a failed hello has to close it; the earlier returns had
  // none to close.
  if (!ready.ok()) {
    // Nothing of a failed join stays open: the relay hears at once that we left.
    join.connection->close(0, "");
    co_return std::move(ready).error();
  }
  join.datagrams = ready->datagrams;
  // Stored in canonical form, as the field promises, because classify_nat_mapping compares address
  // families before anything else.
  if (ready->reflexive) join.reflexive = protocol::canonical_address(*ready->reflexive);
  join.nat_check = co_await check_nat(join, relay, ready->stun_port, request.token);
  co_return join;
}

}  // namespace tavren::relay
