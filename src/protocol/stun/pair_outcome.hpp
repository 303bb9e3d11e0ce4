#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/net_address.hpp"
#include "protocol/stun/candidate.hpp"

namespace tavren::protocol {

// What probing one candidate pair found.
struct PairOutcome {
  CandidatePair pair;
  uint32_t attempts = 0;                        // scheduled checks sent
  std::optional<uint32_t> rtt_ms;               // of the first answered check; set once
  std::optional<SocketAddress> peer_saw_us_at;  // XOR-MAPPED-ADDRESS of that answer
  uint32_t triggered = 0;                       // triggered checks sent
  uint32_t inbound = 0;                         // Binding requests from the remote address

  bool answered() const { return rtt_ms.has_value(); }

  friend bool operator==(const PairOutcome&, const PairOutcome&) = default;
};

// The log form: "PairOutcome { pair: CandidatePair { local: Candidate { kind: Host, addr:
// 192.0.2.1:5000 }, remote: ... }, attempts: 1, rtt_ms: Some(12), ... }".
std::string diagnostic(const PairOutcome& outcome);

}  // namespace tavren::protocol
