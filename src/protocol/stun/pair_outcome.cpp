/*
 * Builds the log line of a pair outcome by nesting: the outcome text embeds the pair text, which
 * embeds a text for each of its two candidates, while optional values are wrapped as Some(...) or
 * shown as None.
 */
#include "protocol/stun/pair_outcome.hpp"

#include <fmt/format.h>

namespace tavren::protocol {
namespace {

const char* kind_name(CandidateKind kind) {
  switch (kind) {
    case CandidateKind::Host:
      return "Host";
    case CandidateKind::ServerReflexive:
      return "ServerReflexive";
    case CandidateKind::PeerReflexive:
      return "PeerReflexive";
  }
  // Reached only for a value outside the enumerators; without it control would run off the end of
  // a non-void function.
  return "Host";
}

std::string candidate_text(const Candidate& candidate) {
  return fmt::format("Candidate {{ kind: {}, addr: {} }}", kind_name(candidate.kind),
                     to_string(candidate.addr));
}

std::string pair_text(const CandidatePair& pair) {
  return fmt::format("CandidatePair {{ local: {}, remote: {} }}", candidate_text(pair.local),
                     candidate_text(pair.remote));
}

template <typename T, typename Show>
std::string optional_text(const std::optional<T>& value, Show show) {
  // `show` runs only when a value is present: an rtt_ms of 12 gives "Some(12)", an empty one
  // "None".
  return value ? fmt::format("Some({})", show(*value)) : "None";
}

}  // namespace

std::string diagnostic(const PairOutcome& outcome) {
  return fmt::format(
      "PairOutcome {{ pair: {}, attempts: {}, rtt_ms: {}, peer_saw_us_at: {}, triggered: {}, "
      "inbound: {} }}",
      pair_text(outcome.pair), outcome.attempts,
      optional_text(outcome.rtt_ms, [](uint32_t ms) { return ms; }),
      optional_text(outcome.peer_saw_us_at,
                    [](const SocketAddress& address) { return to_string(address); }),
      outcome.triggered, outcome.inbound);
}

}  // namespace tavren::protocol
