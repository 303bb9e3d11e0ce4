/*
 * Gathers the addresses a peer might reach this side at, once a relay join has finished. The
 * join's socket gives the port and the system's choice of source address toward the relay gives
 * the host IP; the reflexive address comes ready in the join. Both then pass through one filter
 * that normalises, checks and deduplicates before appending. An address that is missing or
 * rejected just makes the list shorter, so callers must accept an empty list.
 */
#include "session/local_candidates.hpp"

#include <algorithm>

#include "quic/local_address.hpp"

namespace tavren::session {
namespace {

bool usable(const protocol::SocketAddress& address) {
  if (address.port == 0 || address.ip.is_unspecified()) return false;
  const auto& o = address.ip.octets;
  if (address.ip.is_v4()) {
    const bool broadcast = o[0] == 255 && o[1] == 255 && o[2] == 255 && o[3] == 255;
    // The top four bits 1110 mark IPv4 multicast: 239 & 0xf0 is 224 and matches, while 240 & 0xf0
    // is 240 and does not.
    const bool multicast = (o[0] & 0xf0) == 224;
    return !broadcast && !multicast;
  }
  return o[0] != 0xff;
}

void admit(std::vector<protocol::Candidate>& list, protocol::CandidateKind kind,
           const std::optional<protocol::SocketAddress>& given) {
  if (!given || list.size() >= kMaxLocalCandidates) return;
  const protocol::SocketAddress address = protocol::canonical_address(*given);
  if (!usable(address)) return;
  // The kind is not compared: when both addresses agree, the entry admitted first, the Host one,
  // stays.
  const bool known = std::any_of(list.begin(), list.end(),
                                 [&](const protocol::Candidate& c) { return c.addr == address; });
  if (!known) list.push_back(protocol::Candidate{kind, address});
}

}  // namespace

std::vector<protocol::Candidate> candidate_list(
    const std::optional<protocol::SocketAddress>& host,
    const std::optional<protocol::SocketAddress>& reflexive) {
  std::vector<protocol::Candidate> list;
  admit(list, protocol::CandidateKind::Host, host);
  admit(list, protocol::CandidateKind::ServerReflexive, reflexive);
  return list;
}

std::optional<protocol::SocketAddress> host_candidate_of(const relay::RelayJoin& join) {
  if (!join.endpoint || !join.connection) return std::nullopt;
  const auto local = join.endpoint->local_address();
  if (!local.ok()) return std::nullopt;
  const auto ip = quic::local_address_toward(join.connection->remote_address());
  if (!ip) return std::nullopt;
  return protocol::SocketAddress{*ip, local->port};
}

std::vector<protocol::Candidate> local_candidates(const relay::RelayJoin& join, bool allow_host) {
  const auto host = allow_host ? host_candidate_of(join) : std::nullopt;
  return candidate_list(host, join.reflexive);
}

}  // namespace tavren::session
