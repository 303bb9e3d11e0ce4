#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "quic/stream.hpp"

namespace tavren::brokerd {

// The broker's application protocol and the name its certificate is checked against.
inline constexpr std::string_view kBrokerAlpn = "vesk-control/1";
inline constexpr std::string_view kBrokerServerName = "localhost";
// How long the release waits for the broker to answer `Bye`: with the keep-alive running,
// a broker that never answers would otherwise hold the viewer forever.
inline constexpr std::chrono::milliseconds kReleaseLimit{3000};

// One open control exchange with a broker. Requests and replies alternate on its one
// stream; one task at a time uses it, on the endpoint's strand. Dropped anywhere, it hands
// what it holds to that strand, which alone touches the connection.
struct BrokerChannel {
  quic::SharedEndpoint endpoint;
  std::shared_ptr<quic::Connection> connection;
  quic::Stream stream;

  BrokerChannel() = default;
  BrokerChannel(BrokerChannel&& other) noexcept = default;
  BrokerChannel& operator=(BrokerChannel&& other) noexcept;
  ~BrokerChannel();

 private:
  void hand_to_strand();
};

}  // namespace tavren::brokerd
