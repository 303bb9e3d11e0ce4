/*
 * Opens an authenticated channel to the broker and asks it for session grants. broker_connect
 * makes an endpoint on the caller's executor, then runs open_channel on the endpoint's strand to
 * connect, open one stream and authenticate; request_session reuses that stream, so it needs a
 * channel from a successful connect. Both send one request and read one reply through exchange.
 * The reply is then sorted by kind: the wanted one yields the channel or grant, a broker error
 * becomes a typed refusal, and any other becomes an error quoting the reply.
 */
#include "brokerd/broker_client.hpp"

#include <utility>
#include <variant>

#include <asio/this_coro.hpp>

#include "brokerd/broker_refused.hpp"
#include "brokerd/broker_stream.hpp"
#include "protocol/control/broker_messages.hpp"
#include "protocol/diagnostic.hpp"
#include "protocol/overloaded.hpp"
#include "quic/endpoints.hpp"
#include "quic/on_strand.hpp"

namespace tavren::brokerd {
namespace {

using protocol::BrokerToClient;
using protocol::ClientToBroker;

// One request and the reply that answers it.
asio::awaitable<Result<BrokerToClient>> exchange(quic::Stream& stream, ClientToBroker request) {
  // A failed send returns before the read, so the call doesn't wait for a reply to a request that
  // never went out.
  auto sending = send_control_message(stream, request);
  TAVREN_CO_RETURN_IF_ERROR(co_await std::move(sending));
  auto reading = read_control_reply(stream);
  co_return co_await std::move(reading);
}

// Takes the channel by value: only an Authenticated reply moves it on to the caller, and in the
// other cases it is destroyed here, which releases the connection on its strand.
Result<BrokerChannel> authenticated_channel(BrokerChannel channel, BrokerToClient reply) {
  return std::visit(
      protocol::Overloaded{
          [&](BrokerToClient::Authenticated&) -> Result<BrokerChannel> {
            return std::move(channel);
          },
          [&](BrokerToClient::Error& refusal) -> Result<BrokerChannel> {
            return broker_refused(std::move(refusal.response), protocol::BrokerPhase::Authenticate);
          },
          [&](auto&) -> Result<BrokerChannel> {
            return Error("unexpected reply to Authenticate: " + protocol::diagnostic_text(reply));
          },
      },
      reply.value);
}

Result<protocol::SessionGrant> granted_session(BrokerToClient reply) {
  return std::visit(
      protocol::Overloaded{
          [&](BrokerToClient::SessionGranted& granted) -> Result<protocol::SessionGrant> {
            // The reply is this function's own copy, so the grant can be moved out of it.
            return std::move(granted.grant);
          },
          [&](BrokerToClient::Error& refusal) -> Result<protocol::SessionGrant> {
            return broker_refused(std::move(refusal.response), protocol::BrokerPhase::Session);
          },
          [&](auto&) -> Result<protocol::SessionGrant> {
            return Error("expected SessionGranted, got " + protocol::diagnostic_text(reply));
          },
      },
      reply.value);
}

asio::awaitable<Result<BrokerChannel>> open_channel(quic::SharedEndpoint endpoint,
                                                    protocol::SocketAddress broker,
                                                    protocol::TenantId tenant,
                                                    std::string credential) {
  // Kept in the coroutine's frame so that the name stays valid while the connect is awaited.
  const std::string server_name(kBrokerServerName);
  auto connecting = endpoint->connect(broker, server_name);
  TAVREN_CO_ASSIGN_OR_RETURN(auto connection, co_await std::move(connecting));
  TAVREN_CO_ASSIGN_OR_RETURN(auto stream, connection->open_bidi_stream());
  // Filled before authenticating, so that if the exchange fails, the early return destroys the
  // channel and its destructor releases all three parts. The endpoint can be moved in only now,
  // after the connect has used it.
  BrokerChannel channel;
  channel.endpoint = std::move(endpoint);
  channel.connection = std::move(connection);
  channel.stream = std::move(stream);
  ClientToBroker request{ClientToBroker::Authenticate{std::move(tenant), std::move(credential)}};
  auto authenticating = exchange(channel.stream, std::move(request));
  TAVREN_CO_ASSIGN_OR_RETURN(auto reply, co_await std::move(authenticating));
  co_return authenticated_channel(std::move(channel), std::move(reply));
}

asio::awaitable<Result<protocol::SessionGrant>> ask_for_session(BrokerChannel& channel,
                                                                protocol::DesktopId desktop) {
  ClientToBroker request{ClientToBroker::RequestSession{std::move(desktop)}};
  auto asking = exchange(channel.stream, std::move(request));
  TAVREN_CO_ASSIGN_OR_RETURN(auto reply, co_await std::move(asking));
  co_return granted_session(std::move(reply));
}

}  // namespace

asio::awaitable<Result<BrokerChannel>> broker_connect(protocol::SocketAddress broker,
                                                      protocol::TenantId tenant,
                                                      std::string credential) {
  const auto executor = co_await asio::this_coro::executor;
  TAVREN_CO_ASSIGN_OR_RETURN(auto endpoint,
                             quic::open_verified_endpoint(executor, kBrokerAlpn, broker));
  // Taken before the endpoint is moved into open_channel, as it can't be read from the endpoint
  // afterwards.
  auto strand = endpoint->strand();
  auto task = open_channel(std::move(endpoint), broker, std::move(tenant), std::move(credential));
  auto running = quic::on_strand(std::move(strand), std::move(task));
  co_return co_await std::move(running);
}

// The channel is held by reference across the waits, so the caller must keep it alive until this
// finishes. A reply is matched to its request only by its order on the stream, so two calls must
// not overlap.
asio::awaitable<Result<protocol::SessionGrant>> request_session(BrokerChannel& channel,
                                                                protocol::DesktopId desktop) {
  auto task = ask_for_session(channel, std::move(desktop));
  auto running = quic::on_strand(channel.endpoint->strand(), std::move(task));
  co_return co_await std::move(running);
}

}  // namespace tavren::brokerd
