#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/net_address.hpp"
#include "protocol/stun/candidate.hpp"
#include "protocol/stun/stun.hpp"
#include "protocol/stun/stun_transaction_id.hpp"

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

// One pair's outcome and when it is next checked.
struct ProbeEntry {
  PairOutcome outcome;
  uint64_t next_due_ms = 0;        // earliest time of the next scheduled check
  bool triggered_pending = false;  // a triggered check is owed
};

// Which pair to check next, and when. Performs no I/O and reads no clock: every call takes
// the current time in milliseconds of a monotonic clock.
struct ProbeSchedule {
  struct Sent {
    size_t entry = 0;
    uint64_t at_ms = 0;
  };

  std::vector<ProbeEntry> entries;             // given pairs in order, learned pairs after them
  std::map<TransactionId, Sent> transactions;  // checks not yet answered
  uint64_t start_ms = 0;
  uint64_t next_send_ms = 0;
  uint32_t learned = 0;
  RandomSource random = os_random;
};

// A check to send: a Binding request to `to`.
struct ProbeSend {
  SocketAddress to;
  BindingRequest request;
};

// A peer's Binding request to answer with a success response to `to`.
struct ProbeAnswer {
  SocketAddress to;
  TransactionId transaction_id{};
};

inline constexpr uint64_t kProbeScheduledUntilMs = 3000;
inline constexpr uint64_t kProbeAnyUntilMs = 4000;
inline constexpr uint64_t kProbePacingMs = 25;
inline constexpr uint32_t kProbeMaxAttempts = 6;
inline constexpr uint32_t kProbeMaxTriggered = 3;
inline constexpr uint32_t kProbeMaxLearned = 4;

ProbeSchedule new_probe_table(const std::vector<CandidatePair>& pairs, uint64_t now_ms,
                              RandomSource random = os_random);

std::optional<ProbeSend> next_probe(ProbeSchedule& schedule, uint64_t now_ms);

// Feeds a message that parse_stun accepted, received from `from`.
std::optional<ProbeAnswer> on_stun_message(ProbeSchedule& schedule, const StunMessage& message,
                                           const SocketAddress& from, uint64_t now_ms);

bool probing_finished(const ProbeSchedule& schedule, uint64_t now_ms);

// The first answered pair in table order (not the fastest).
std::optional<PairOutcome> first_answered(const ProbeSchedule& schedule);

uint32_t total_received(const ProbeSchedule& schedule);

std::vector<PairOutcome> probe_results(const ProbeSchedule& schedule);

// Whether a received address is a candidate's. A scope of 0 on either side matches any
// scope: decoded candidates carry none, while a link-local source always has one. The
// flow label is no part of an endpoint's identity.
bool same_endpoint(const SocketAddress& a, const SocketAddress& b);

}  // namespace tavren::protocol
