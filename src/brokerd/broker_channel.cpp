/*
 * Releases a channel's stream, connection and endpoint on the endpoint's strand, whether the
 * channel is destroyed or assigned over.
 */
#include "brokerd/broker_channel.hpp"

#include <utility>

#include <asio/dispatch.hpp>

namespace tavren::brokerd {

BrokerChannel& BrokerChannel::operator=(BrokerChannel&& other) noexcept {
  if (this != &other) {
    hand_to_strand();
    endpoint = std::move(other.endpoint);
    connection = std::move(other.connection);
    stream = std::move(other.stream);
  }
  return *this;
}

BrokerChannel::~BrokerChannel() {
  hand_to_strand();
}

void BrokerChannel::hand_to_strand() {
  if (!endpoint) return;
  // The strand is copied out first, since the endpoint itself moves into the handler, which then
  // drops stream, connection and endpoint in that order.
  const auto strand = endpoint->strand();
  asio::dispatch(strand, [endpoint = std::move(endpoint), connection = std::move(connection),
                          stream = std::move(stream)]() mutable {
    stream = {};
    connection.reset();
    endpoint.reset();
  });
}

}  // namespace tavren::brokerd
