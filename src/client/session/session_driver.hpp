#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "brokerd/broker_channel.hpp"
#include "client/session/session_handles.hpp"
#include "client/session/session_launch.hpp"
#include "media/session/session_end.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "relay/relay_endpoint.hpp"

namespace tavren::client {

// The display the main window opened on, or its initial size.
struct DisplaySize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// What the driver hands one attempt. The attempt moves the queues' receiving ends out;
// the rest stays the driver's. Passed by reference: g++ 12 may destroy a by-value
// argument of a co_await call twice.
struct AttemptInputs {
  const SessionLaunch& launch;
  InputEventQueue::Receiver input;
  SessionCommandQueue::Receiver commands;
  // Receives the broker connection once the broker granted the session.
  std::optional<brokerd::BrokerChannel>& broker_slot;
  uint32_t attempt;  // retry delays drawn in this reconnection window; logged only
  SessionHandles& handles;
  DisplaySize display;
};

using SessionAttempt =
    std::function<asio::awaitable<Result<media::SessionEnd>>(AttemptInputs& inputs)>;

inline constexpr std::chrono::seconds kReconnectWindow{300};

// The driver's outside world, replaceable so its timing can be tested.
struct DriverServices {
  SessionAttempt attempt;
  const platform::Clock* clock = &platform::system_clock();
  // Waits on the runtime's timer.
  std::function<asio::awaitable<void>(std::chrono::milliseconds)> sleep;
  std::function<std::optional<protocol::IpAddress>(const protocol::SocketAddress&)>
      local_address_toward;
  relay::NameLookup lookup;
  // Gives a granted session back (taking the channel); bounded by the broker client.
  std::function<asio::awaitable<Status>(brokerd::BrokerChannel&)> release;
  // How long failed attempts are retried after the driver starts or a session is lost.
  std::chrono::seconds reconnect_window = kReconnectWindow;
};

// The real timer, route lookup, resolver and release around `attempt`.
DriverServices real_driver_services(SessionAttempt attempt);

// Runs attempt after attempt until the session is over: the window closed, the host ended
// it, an error no retry can cure, a changed network under a relayed ticket, or five
// minutes without a session. The reason goes to `status` and `error_slot`.
asio::awaitable<void> drive_session(SessionLaunch launch, std::shared_ptr<SessionHandles> handles,
                                    DisplaySize display, DriverServices services);

}  // namespace tavren::client
