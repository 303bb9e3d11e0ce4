#pragma once

// The viewer's side of the broker's control exchange: authenticate, ask for a session,
// give it back. Each operation runs on the channel's strand and resumes the caller on its
// own executor.

#include <chrono>
#include <string>

#include <asio/awaitable.hpp>

#include "brokerd/broker_channel.hpp"
#include "platform/error.hpp"
#include "protocol/control/session_grant.hpp"
#include "protocol/identifiers.hpp"
#include "protocol/net_address.hpp"

namespace tavren::brokerd {

// Connects with the standard verifier against the deployment roots and authenticates.
// A broker's `Error` is a BrokerRefused during Authenticate.
asio::awaitable<Result<BrokerChannel>> broker_connect(protocol::SocketAddress broker,
                                                      protocol::TenantId tenant,
                                                      std::string credential);

// The grant for `desktop`; a broker's `Error` is a BrokerRefused during Session. The
// channel stays open either way.
asio::awaitable<Result<protocol::SessionGrant>> request_session(BrokerChannel& channel,
                                                                protocol::DesktopId desktop);

// Says `Bye`, ends this side and waits at most `limit` for the broker to answer or close;
// then drops the connection. A broker silent past the limit is logged at DEBUG and left,
// and the release still succeeds: it fails only when `Bye` cannot be sent. Pass the
// channel in from a named local: g++ 12 may destroy a by-value argument inside co_await
// twice.
asio::awaitable<Status> release_broker_session(BrokerChannel channel,
                                               std::chrono::milliseconds limit = kReleaseLimit);

}  // namespace tavren::brokerd
