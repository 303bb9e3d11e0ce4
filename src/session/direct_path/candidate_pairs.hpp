#pragma once

// The pairs of this side's and the host's candidates that a punch probes, best first.

#include <string_view>
#include <vector>

#include "protocol/stun/candidate.hpp"

namespace tavren::session {

inline constexpr size_t kMaxCandidatesPerSide = 8;
inline constexpr size_t kMaxCandidatePairs = 64;

// Same family, usable remote address, no repeats, at most 64; host pairs first, then
// IPv6 before IPv4, then by address text.
std::vector<protocol::CandidatePair> build_candidate_pairs(
    const std::vector<protocol::Candidate>& local, const std::vector<protocol::Candidate>& remote);

// The above, logged.
std::vector<protocol::CandidatePair> pair_candidates(const std::vector<protocol::Candidate>& local,
                                                     const std::vector<protocol::Candidate>& remote,
                                                     std::string_view peer);

}  // namespace tavren::session
