#pragma once

#include <cstdint>

#include "protocol/net_address.hpp"

namespace tavren::protocol {

// How a direct-path address was found.
enum class CandidateKind : uint32_t {
  Host = 0,             // a local interface address
  ServerReflexive = 1,  // the address a relay saw
  PeerReflexive = 2,    // learned from the peer's checks
};

// One address at which a side may be reached directly.
struct Candidate {
  CandidateKind kind = CandidateKind::Host;
  SocketAddress addr;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// One of the viewer's addresses with one of the peer's, probed together.
struct CandidatePair {
  Candidate local;
  Candidate remote;

  friend bool operator==(const CandidatePair&, const CandidatePair&) = default;
};

}  // namespace tavren::protocol
