#pragma once

#include <asio/awaitable.hpp>

#include "brokerd/broker_channel.hpp"
#include "client/session/session_launch.hpp"
#include "platform/error.hpp"
#include "protocol/control/session_grant.hpp"

namespace tavren::client {

// A session the broker granted, with the connection it was granted on: the holder gives
// the session back through it.
struct BrokerGrant {
  brokerd::BrokerChannel channel;
  protocol::SessionGrant grant;
};

// Connects to the broker, authenticates and asks for the launch's desktop. Every failure
// keeps its causes: a refusal stays a BrokerRefused under "broker connect/auth failed",
// any other connect failure is that context over the whole chain (with the trust advice
// for an unknown issuer), and a failed request is "session request failed" over its cause,
// its connection dropped without a release.
asio::awaitable<Result<BrokerGrant>> obtain_broker_grant(BrokerLaunch launch);

}  // namespace tavren::client
