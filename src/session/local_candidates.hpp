#pragma once

#include <optional>
#include <vector>

#include "protocol/net_address.hpp"
#include "protocol/stun/candidate.hpp"
#include "relay/relay_join.hpp"

namespace tavren::session {

inline constexpr size_t kMaxLocalCandidates = 8;

// The host candidate first (when there is one), then the reflexive address. Unusable
// addresses (port 0, unspecified, broadcast, multicast) and repeats are left out; IPv4-
// mapped addresses are taken as IPv4.
std::vector<protocol::Candidate> candidate_list(
    const std::optional<protocol::SocketAddress>& host,
    const std::optional<protocol::SocketAddress>& reflexive);

// The address the system sends from toward the relay, with the relay socket's port.
std::optional<protocol::SocketAddress> host_candidate_of(const relay::RelayJoin& join);

// This side's direct-path candidates after a relay join; local addresses only when
// `allow_host`.
std::vector<protocol::Candidate> local_candidates(const relay::RelayJoin& join, bool allow_host);

}  // namespace tavren::session
