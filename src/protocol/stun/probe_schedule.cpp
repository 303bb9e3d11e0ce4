/*
 * Decides which candidate pair gets the next check and records what comes back. A table starts
 * with the given pairs, all due at once; the caller then alternates next_probe, which picks a pair
 * and stores its transaction under a fresh ID, with on_stun_message, which turns a peer's request
 * into an answer or matches a success to its stored transaction and keeps the round trip. Both
 * change the same table, so an answered pair drops out of later picks and an incoming request can
 * bring a check forward.
 */
#include "protocol/stun/probe_schedule.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace tavren::protocol {
namespace {

// Gap after a pair's 1st .. 5th scheduled check; after the 6th there is none.
constexpr std::array<uint64_t, 5> kGapsMs = {100, 200, 400, 800, 1200};

// A clock reading at or before the start counts as 0; the unsigned subtraction would otherwise
// wrap to a huge value and end probing.
uint64_t elapsed_ms(const ProbeSchedule& schedule, uint64_t now_ms) {
  return now_ms > schedule.start_ms ? now_ms - schedule.start_ms : 0;
}

// Clamps instead of wrapping, because a wrapped due time would lie in the past and make the pair
// due at once.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

// Clears the debt as it is taken, so several requests arriving before the check goes out lead to
// one check, not several.
std::optional<size_t> triggered_choice(ProbeSchedule& schedule) {
  for (size_t i = 0; i < schedule.entries.size(); ++i) {
    auto& entry = schedule.entries[i];
    if (entry.triggered_pending && !entry.outcome.answered()) {
      entry.triggered_pending = false;
      ++entry.outcome.triggered;
      return i;
    }
  }
  return std::nullopt;
}

// The due, unanswered pair with the fewest checks; the earliest among equals.
std::optional<size_t> scheduled_choice(ProbeSchedule& schedule, uint64_t now_ms) {
  std::optional<size_t> chosen;
  for (size_t i = 0; i < schedule.entries.size(); ++i) {
    const auto& entry = schedule.entries[i];
    if (entry.outcome.answered() || entry.outcome.attempts >= kProbeMaxAttempts ||
        entry.next_due_ms > now_ms) {
      continue;
    }
    // Strictly fewer, so a tie keeps the earlier pair: with attempts 2, 1, 1 the second pair is
    // chosen.
    if (!chosen || entry.outcome.attempts < schedule.entries[*chosen].outcome.attempts) chosen = i;
  }
  if (!chosen) return std::nullopt;
  auto& entry = schedule.entries[*chosen];
  // The count before this check selects the gap: a first check sent at 0 ms makes the next due at
  // 100, and a second sent at 100 makes the third due at 300. The sixth leaves next_due_ms alone,
  // since the attempt limit then excludes the pair.
  const uint32_t before = entry.outcome.attempts++;
  if (before < kGapsMs.size()) entry.next_due_ms = saturating_add(now_ms, kGapsMs[before]);
  return chosen;
}

// Compares the remote side only, so when several pairs share a remote address the first in the
// table takes the request.
std::optional<size_t> entry_from(const ProbeSchedule& schedule, const SocketAddress& from) {
  for (size_t i = 0; i < schedule.entries.size(); ++i) {
    if (same_endpoint(schedule.entries[i].outcome.pair.remote.addr, from)) return i;
  }
  return std::nullopt;
}

// A request from an address no pair has: pair it with the first local candidate of its
// family, so that it gets triggered checks.
void learn_peer_reflexive(ProbeSchedule& schedule, const SocketAddress& from) {
  if (schedule.learned >= kProbeMaxLearned) return;
  const auto local =
      std::find_if(schedule.entries.begin(), schedule.entries.end(), [&](const ProbeEntry& entry) {
        return entry.outcome.pair.local.addr.ip.family == from.ip.family;
      });
  if (local == schedule.entries.end()) return;
  // Built completely before push_back, which may reallocate the entries and invalidate `local`.
  ProbeEntry learned;
  learned.outcome.pair = {local->outcome.pair.local, {CandidateKind::PeerReflexive, from}};
  learned.outcome.inbound = 1;
  // Keeps the pair out of scheduled_choice; it is checked only when a request from the peer asks
  // for it.
  learned.next_due_ms = std::numeric_limits<uint64_t>::max();
  learned.triggered_pending = true;
  schedule.entries.push_back(std::move(learned));
  ++schedule.learned;
}

// The request is answered whether or not its sender is in the table or could be added to it.
ProbeAnswer on_request(ProbeSchedule& schedule, const BindingRequest& request,
                       const SocketAddress& from) {
  if (const auto index = entry_from(schedule, from)) {
    auto& entry = schedule.entries[*index];
    ++entry.outcome.inbound;
    // The triggered count rises when next_probe takes the check, not here. Once three have been
    // sent, further requests only raise `inbound`.
    if (!entry.outcome.answered() && entry.outcome.triggered < kProbeMaxTriggered) {
      entry.triggered_pending = true;
    }
  } else {
    learn_peer_reflexive(schedule, from);
  }
  return {from, request.transaction_id};
}

void on_success(ProbeSchedule& schedule, const BindingSuccess& success, const SocketAddress& from,
                uint64_t now_ms) {
  const auto found = schedule.transactions.find(success.transaction_id);
  if (found == schedule.transactions.end()) return;
  // Copied, because the erase invalidates `found`. Erasing before the checks below means a repeat
  // of this response finds nothing, even if this one is dropped for its source address. The stored
  // index stays valid because entries are only ever appended.
  const auto sent = found->second;
  schedule.transactions.erase(found);
  auto& outcome = schedule.entries[sent.entry].outcome;
  if (outcome.answered() || !same_endpoint(outcome.pair.remote.addr, from)) return;
  const uint64_t rtt = now_ms > sent.at_ms ? now_ms - sent.at_ms : 0;
  outcome.rtt_ms = static_cast<uint32_t>(std::min<uint64_t>(rtt, UINT32_MAX));
  outcome.peer_saw_us_at = success.mapped;
}

}  // namespace

// Not transitive: scopes 2 and 0 match, and so do 0 and 3, but 2 and 3 do not.
bool same_endpoint(const SocketAddress& a, const SocketAddress& b) {
  return a.ip == b.ip && a.port == b.port &&
         (a.scope_id == b.scope_id || a.scope_id == 0 || b.scope_id == 0);
}

ProbeSchedule new_probe_table(const std::vector<CandidatePair>& pairs, uint64_t now_ms,
                              RandomSource random) {
  ProbeSchedule schedule;
  schedule.entries.reserve(pairs.size() + kProbeMaxLearned);
  for (const auto& pair : pairs) {
    ProbeEntry entry;
    entry.outcome.pair = pair;
    // Every pair is due immediately; the pacing in next_probe spreads them out, so three pairs can
    // get their first checks at 0, 25 and 50 ms.
    entry.next_due_ms = now_ms;
    schedule.entries.push_back(std::move(entry));
  }
  schedule.start_ms = now_ms;
  schedule.next_send_ms = now_ms;
  schedule.random = random;
  return schedule;
}

std::optional<ProbeSend> next_probe(ProbeSchedule& schedule, uint64_t now_ms) {
  const uint64_t elapsed = elapsed_ms(schedule, now_ms);
  if (schedule.entries.empty() || elapsed >= kProbeAnyUntilMs || now_ms < schedule.next_send_ms) {
    return std::nullopt;
  }
  auto chosen = triggered_choice(schedule);
  // Triggered checks take precedence and may go out until 4000 ms, scheduled ones only until 3000
  // ms.
  if (!chosen && elapsed < kProbeScheduledUntilMs) chosen = scheduled_choice(schedule, now_ms);
  if (!chosen) return std::nullopt;

  const TransactionId id = new_transaction_id(schedule.random);
  schedule.transactions[id] = {*chosen, now_ms};
  schedule.next_send_ms = saturating_add(now_ms, kProbePacingMs);
  return ProbeSend{schedule.entries[*chosen].outcome.pair.remote.addr, BindingRequest{id}};
}

std::optional<ProbeAnswer> on_stun_message(ProbeSchedule& schedule, const StunMessage& message,
                                           const SocketAddress& from, uint64_t now_ms) {
  if (const auto* request = std::get_if<BindingRequest>(&message)) {
    return on_request(schedule, *request, from);
  }
  // std::get cannot throw here: the request alternative is ruled out above, which leaves the
  // success.
  on_success(schedule, std::get<BindingSuccess>(message), from, now_ms);
  return std::nullopt;
}

bool probing_finished(const ProbeSchedule& schedule, uint64_t now_ms) {
  // An empty table counts as finished, since all_of holds for no entries. Before the time limit, a
  // newly learned pair can turn the result back to false.
  return elapsed_ms(schedule, now_ms) >= kProbeScheduledUntilMs ||
         std::all_of(schedule.entries.begin(), schedule.entries.end(),
                     [](const ProbeEntry& entry) { return entry.outcome.answered(); });
}

std::optional<PairOutcome> first_answered(const ProbeSchedule& schedule) {
  for (const auto& entry : schedule.entries) {
    if (entry.outcome.answered()) return entry.outcome;
  }
  return std::nullopt;
}

// Covers learned pairs too, but not requests whose sender had no entry and could not be added.
uint32_t total_received(const ProbeSchedule& schedule) {
  uint32_t total = 0;
  for (const auto& entry : schedule.entries)
    total += entry.outcome.inbound;
  return total;
}

std::vector<PairOutcome> probe_results(const ProbeSchedule& schedule) {
  std::vector<PairOutcome> results;
  results.reserve(schedule.entries.size());
  for (const auto& entry : schedule.entries)
    results.push_back(entry.outcome);
  return results;
}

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
  return value ? fmt::format("Some({})", show(*value)) : "None";
}

}  // namespace

std::string diagnostic(const PairOutcome& outcome) {
  // Counters print bare, while the two optional fields go through optional_text, so an unanswered
  // pair shows "rtt_ms: None".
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
