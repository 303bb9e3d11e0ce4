#pragma once

#include <string>
#include <variant>

#include "protocol/control/session_grant.hpp"
#include "protocol/net_address.hpp"

namespace tavren::client {

// A session obtained from a development broker.
struct BrokerLaunch {
  protocol::SocketAddress broker_addr;
  std::string tenant;
  std::string credential;  // never printed
  std::string desktop;
};

// A session from a verified ticket: the grant is the ticket's, so no broker is asked.
struct TicketLaunch {
  protocol::SessionGrant grant;
};

// What the command line hands the session runner.
struct SessionLaunch {
  using Broker = BrokerLaunch;
  using Ticket = TicketLaunch;

  std::variant<Broker, Ticket> value;
};

}  // namespace tavren::client
