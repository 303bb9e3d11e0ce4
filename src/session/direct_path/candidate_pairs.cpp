/*
 * Combines two candidate lists into the ordered pairs a direct path is probed on, and logs the
 * result. build_candidate_pairs() filters, removes repeats and sorts; pair_candidates() wraps it
 * and picks the log level and message by which lists were empty.
 */
#include "session/direct_path/candidate_pairs.hpp"

#include <algorithm>
#include <string>
#include <tuple>

#include "env/log.hpp"
#include "session/direct_path/punch_probe_loop.hpp"

namespace tavren::session {
namespace {

bool usable(const protocol::SocketAddress& address) {
  if (address.port == 0) return false;
  const auto& octets = address.ip.octets;
  if (address.ip.is_v4()) {
    const bool broadcast =
        octets[0] == 255 && octets[1] == 255 && octets[2] == 255 && octets[3] == 255;
    return !address.ip.is_unspecified() && !broadcast && (octets[0] < 224 || octets[0] > 239);
  }
  return !address.ip.is_unspecified() && octets[0] != 0xff;
}

// Host pairs first (0), then those with a server-reflexive (1), then a peer-reflexive (2).
uint32_t rank(const protocol::CandidatePair& pair) {
  // The higher kind of the two decides, so the order relies on the numeric values of
  // CandidateKind.
  return std::max(static_cast<uint32_t>(pair.local.kind), static_cast<uint32_t>(pair.remote.kind));
}

auto sort_key(const protocol::CandidatePair& pair) {
  std::string a = protocol::to_string(pair.local.addr);
  std::string b = protocol::to_string(pair.remote.addr);
  if (b < a) std::swap(a, b);
  return std::make_tuple(rank(pair), pair.local.addr.ip.is_v6() ? 0 : 1, std::move(a),
                         std::move(b));
}

std::string candidates_text(const std::vector<protocol::Candidate>& candidates) {
  std::string text = "[";
  for (const auto& candidate : candidates) {
    if (text.size() > 1) text += ", ";
    text +=
        fmt::format("{} {}",
                    candidate.kind == protocol::CandidateKind::Host              ? "Host"
                    : candidate.kind == protocol::CandidateKind::ServerReflexive ? "ServerReflexive"
                                                                                 : "PeerReflexive",
                    protocol::to_string(candidate.addr));
  }
  return text + "]";
}

}  // namespace

std::vector<protocol::CandidatePair> build_candidate_pairs(
    const std::vector<protocol::Candidate>& local, const std::vector<protocol::Candidate>& remote) {
  std::vector<protocol::CandidatePair> pairs;
  // Candidates past the eighth are cut by position, before any check, so an unusable one still
  // takes up a place. 8 by 8 gives 64 pairs, which is exactly kMaxCandidatePairs.
  const size_t locals = std::min(local.size(), kMaxCandidatesPerSide);
  const size_t remotes = std::min(remote.size(), kMaxCandidatesPerSide);
  for (size_t l = 0; l < locals && pairs.size() < kMaxCandidatePairs; ++l) {
    for (size_t r = 0; r < remotes && pairs.size() < kMaxCandidatePairs; ++r) {
      if (local[l].addr.ip.family != remote[r].addr.ip.family || !usable(remote[r].addr)) continue;
      const protocol::CandidatePair pair{local[l], remote[r]};
      if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
    }
  }
  // Keys are rebuilt at each comparison, which the bound of 64 pairs keeps cheap. Pairs with equal
  // keys stay in the order they were offered.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return sort_key(a) < sort_key(b); });
  return pairs;
}

std::vector<protocol::CandidatePair> pair_candidates(const std::vector<protocol::Candidate>& local,
                                                     const std::vector<protocol::Candidate>& remote,
                                                     std::string_view peer) {
  auto pairs = build_candidate_pairs(local, remote);
  // With both lists empty there was nothing to pair, so this stays at DEBUG. If just one is empty,
  // the INFO record below still shows which side offered nothing.
  if (local.empty() && remote.empty()) {
    TAVREN_LOG_DEBUG(log::kMediaPipelineTarget, "p2p: neither end offered a candidate",
                     {{"peer", peer}});
    return pairs;
  }
  TAVREN_LOG_INFO(log::kMediaPipelineTarget,
                  "p2p: the candidate pairs a direct path will be probed on",
                  {{"peer", peer},
                   {"ours", candidates_text(local)},
                   {"theirs", candidates_text(remote)},
                   {"pairs", pairs.size()},
                   {"best", pairs.empty() ? std::string("none") : pair_text(pairs.front())}});
  // This happens, for example, when one end offers only IPv4 and the other only IPv6.
  if (!local.empty() && !remote.empty() && pairs.empty()) {
    TAVREN_LOG_INFO(log::kMediaPipelineTarget,
                    "p2p: both ends offered candidates and none of them pair", {{"peer", peer}});
  }
  return pairs;
}

}  // namespace tavren::session
