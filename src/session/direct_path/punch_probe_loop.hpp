#pragma once

// Hole punching: STUN connectivity checks from the relay socket to the host's candidates,
// answers to the host's own checks, and the pairs that answered.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "protocol/stun/probe_schedule.hpp"
#include "session/direct_path/direct_path_state.hpp"
#include "session/direct_path/punch_link.hpp"

namespace tavren::session {

inline constexpr std::chrono::milliseconds kPunchTick{12};
// The run ends at the first wake-up at or after 4000 ms.
inline constexpr uint64_t kPunchLastMs = 3999;

// A check or an answer to send: a Binding request, or a success response naming the
// address the request came from.
struct Probe {
  protocol::SocketAddress to;
  protocol::StunMessage message;
};

// A token's text as the key the checks are signed with.
inline std::span<const uint8_t> probe_key(std::string_view token) {
  return {reinterpret_cast<const uint8_t*>(token.data()), token.size()};
}

// Whether it went out; a refusal is logged at DEBUG.
bool send_probe(PunchLink& link, const Probe& probe, std::span<const uint8_t> key);

void publish_punch_outcome(const OutcomeSlot& slot, std::vector<protocol::PairOutcome> outcomes);

// One run of about four seconds (at once with nothing to probe or a closed channel): one
// outcome per pair in table order, peer-reflexive pairs learned on the way after them.
// The outcomes are published when probing has finished and again at the end.
asio::awaitable<std::vector<protocol::PairOutcome>> punch_probe_loop(
    PunchLink& link, std::vector<protocol::CandidatePair> pairs, std::span<const uint8_t> key,
    std::string_view peer, OutcomeSlot slot);

// The log form of a pair: "Host 10.0.0.2:4000 -> ServerReflexive 203.0.113.9:5000".
std::string pair_text(const protocol::CandidatePair& pair);

}  // namespace tavren::session
