#pragma once

// The relay's second port: answers STUN Binding requests, correctly or in one of the ways
// a NAT check must see through.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/net_address.hpp"

namespace tavren::testing {

enum class StunBehaviour {
  Correct,           // the sender's address and port
  OtherPort,         // the sender's address with another port
  OtherAddress,      // another address, the sender's port
  FromOtherPort,     // the right answer, sent from another port
  OtherTransaction,  // the right answer under another transaction id
  Silent,            // no answer
};

class StunResponder {
 public:
  // Listens on `ip` (port chosen by the system); `key` signs and checks the messages.
  StunResponder(StunBehaviour behaviour, std::string key,
                protocol::IpAddress ip = protocol::IpAddress::v4(127, 0, 0, 1));
  ~StunResponder();
  StunResponder(const StunResponder&) = delete;
  StunResponder& operator=(const StunResponder&) = delete;

  uint16_t port() const;
  // When each valid request arrived.
  std::vector<std::chrono::steady_clock::time_point> requests() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavren::testing
