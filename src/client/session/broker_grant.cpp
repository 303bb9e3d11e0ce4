/*
 * Obtains a desktop session in two awaited steps, connecting with authentication and then
 * requesting the session on the resulting channel, and returns channel and grant together.
 */
#include "client/session/broker_grant.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "brokerd/broker_client.hpp"
#include "client/session/session_explanations.hpp"
#include "protocol/control/establishment_errors.hpp"

namespace tavren::client {
namespace {

constexpr std::string_view kBrokerContext = "broker connect/auth failed";

Error connect_failure(Error error) {
  // A refusal is the broker's own answer, so it gets the context alone; any other error goes
  // through the authority check, which adds the same context.
  if (error.is<protocol::BrokerRefused>()) {
    return std::move(error).context(std::string(kBrokerContext));
  }
  return classify_untrusted_authority(kBrokerContext, std::move(error));
}

}  // namespace

asio::awaitable<Result<BrokerGrant>> obtain_broker_grant(BrokerLaunch launch) {
  protocol::TenantId tenant(std::move(launch.tenant));
  auto connecting =
      brokerd::broker_connect(launch.broker_addr, std::move(tenant), std::move(launch.credential));
  auto connected = co_await std::move(connecting);
  if (!connected.ok()) co_return connect_failure(std::move(connected).error());
  brokerd::BrokerChannel channel = std::move(connected).value();
  protocol::DesktopId desktop(std::move(launch.desktop));
  // The request borrows the channel from this coroutine's frame, so the channel may be moved into
  // the result only after the request has completed.
  auto requesting = brokerd::request_session(channel, std::move(desktop));
  TAVREN_CO_ASSIGN_OR_RETURN(protocol::SessionGrant grant, co_await std::move(requesting),
                             "session request failed");
  co_return BrokerGrant{std::move(channel), std::move(grant)};
}

}  // namespace tavren::client
