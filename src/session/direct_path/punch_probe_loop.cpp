/*
 * Sends connectivity checks to candidate pairs for about four seconds, answers the peer's own
 * checks and collects the outcome of each pair. punch_probe_loop drives a probe table on a 12 ms
 * tick: it sends what is due, then waits for one datagram or the next tick, and handle_datagram
 * feeds what arrives back into the table. Timing goes through the link's clock, counted from the
 * start of the run. Results leave through the slot, the log and the return value.
 */
#include "session/direct_path/punch_probe_loop.hpp"

#include <fmt/format.h>

#include "env/log.hpp"

namespace tavren::session {
namespace {

struct Counters {
  uint64_t sent = 0;
  uint64_t refused = 0;
};

std::string_view kind_name(protocol::CandidateKind kind) {
  switch (kind) {
    case protocol::CandidateKind::Host:
      return "Host";
    case protocol::CandidateKind::ServerReflexive:
      return "ServerReflexive";
    case protocol::CandidateKind::PeerReflexive:
      return "PeerReflexive";
  }
  return "Unknown";
}

std::string outcomes_text(const std::vector<protocol::PairOutcome>& outcomes) {
  std::string text = "[";
  for (const auto& outcome : outcomes) {
    // Longer than the opening bracket means that an outcome is already there, so a separator is
    // needed.
    if (text.size() > 1) text += ", ";
    text += protocol::diagnostic(outcome);
  }
  return text + "]";
}

uint64_t elapsed_ms(const PunchLink& link, PunchClock::time_point start) {
  const auto elapsed = link.now() - start;
  // A negative count cast to unsigned would become a huge time and end the run at once.
  if (elapsed.count() < 0) return 0;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void send_counted(PunchLink& link, const Probe& probe, std::span<const uint8_t> key,
                  Counters& counters) {
  if (send_probe(link, probe, key)) {
    ++counters.sent;
  } else {
    ++counters.refused;
  }
}

void handle_datagram(PunchLink& link, protocol::ProbeSchedule& table,
                     const quic::ProbeDatagram& datagram, std::span<const uint8_t> key,
                     std::string_view peer, uint64_t now, Counters& counters) {
  // Bytes that do not parse under the key are dropped here and leave the table untouched; the run
  // goes on.
  const auto parsed = protocol::parse_stun(datagram.bytes, key);
  if (!parsed.ok()) {
    TAVREN_LOG_DEBUG(log::kMediaPunchTarget,
                     "p2p: a datagram that looked like a probe was not one of ours",
                     {{"from", protocol::to_string(datagram.from)},
                      {"error", protocol::diagnostic(parsed.error())}});
    return;
  }
  // on_stun_message can add a pair for an unknown sender. Comparing the count before and after the
  // call shows whether this datagram did so.
  const uint32_t learned_before = table.learned;
  if (auto answer = protocol::on_stun_message(table, parsed.message(), datagram.from, now)) {
    // The same address serves as destination and as content, which tells the peer how its request
    // appeared from here. The transaction id lets it match the answer to that request.
    const Probe response{answer->to, protocol::BindingSuccess{answer->to, answer->transaction_id}};
    send_counted(link, response, key, counters);
  }
  if (table.learned > learned_before) {
    TAVREN_LOG_INFO(log::kMediaPunchTarget,
                    "p2p: the peer's probe came from an address it never offered -- its NAT "
                    "maps per destination; probing that address too",
                    {{"peer", peer}, {"from", protocol::to_string(datagram.from)}});
  }
}

void log_finish(const protocol::ProbeSchedule& table,
                const std::vector<protocol::PairOutcome>& outcomes, std::string_view peer,
                const Counters& counters, uint64_t dropped) {
  // An answered pair is logged in detail. A run with no outcomes at all had nothing to probe and
  // logs nothing.
  if (const auto first = protocol::first_answered(table)) {
    TAVREN_LOG_INFO(
        log::kMediaPunchTarget, "p2p: a direct path answered the punch",
        {{"peer", peer},
         {"pair", pair_text(first->pair)},
         {"rtt_ms", first->rtt_ms.value_or(0)},
         {"peer_saw_us_at", first->peer_saw_us_at ? protocol::to_string(*first->peer_saw_us_at)
                                                  : std::string("none")},
         {"probes_sent", counters.sent},
         {"probes_refused", counters.refused},
         {"probes_dropped", dropped},
         {"inbound_requests", protocol::total_received(table)},
         {"learned_pairs", table.learned},
         {"outcomes", outcomes_text(outcomes)}});
  } else if (!outcomes.empty()) {
    TAVREN_LOG_INFO(log::kMediaPunchTarget, "p2p: no direct path answered",
                    {{"peer", peer},
                     {"probes_sent", counters.sent},
                     {"probes_refused", counters.refused},
                     {"probes_dropped", dropped},
                     {"inbound_requests", protocol::total_received(table)},
                     {"learned_pairs", table.learned},
                     {"outcomes", outcomes_text(outcomes)}});
  }
}

}  // namespace

std::string pair_text(const protocol::CandidatePair& pair) {
  return fmt::format("{} {} -> {} {}", kind_name(pair.local.kind),
                     protocol::to_string(pair.local.addr), kind_name(pair.remote.kind),
                     protocol::to_string(pair.remote.addr));
}

bool send_probe(PunchLink& link, const Probe& probe, std::span<const uint8_t> key) {
  const std::vector<uint8_t> bytes = protocol::encode_stun(probe.message, key);
  if (Status sent = link.send(probe.to, bytes); !sent.ok()) {
    TAVREN_LOG_DEBUG(log::kMediaPunchTarget, "p2p: a probe could not be sent",
                     {{"to", protocol::to_string(probe.to)}, {"error", sent.error().full()}});
    return false;
  }
  return true;
}

void publish_punch_outcome(const OutcomeSlot& slot, std::vector<protocol::PairOutcome> outcomes) {
  if (!slot) return;
  // Replaces the whole list, so a later publication supersedes an earlier one instead of adding to
  // it.
  auto previous = slot->replace(std::move(outcomes));
}

asio::awaitable<std::vector<protocol::PairOutcome>> punch_probe_loop(
    PunchLink& link, std::vector<protocol::CandidatePair> pairs, std::span<const uint8_t> key,
    std::string_view peer, OutcomeSlot slot) {
  // Comes before start is read, so that old datagrams are not taken for answers and clearing them
  // uses up none of the run.
  co_await link.discard_queued();
  const PunchClock::time_point start = link.now();
  // The table counts in milliseconds since start, the same scale as elapsed_ms, so it begins at 0.
  protocol::ProbeSchedule table = protocol::new_probe_table(pairs, 0);
  Counters counters;
  bool published = false;

  for (;;) {
    const uint64_t now = elapsed_ms(link, start);
    if (table.entries.empty() || now - table.start_ms > kPunchLastMs) break;
    // Publishing here lets a reader of the slot have the results while the loop goes on answering
    // the peer until the run ends. The flag limits this to once.
    if (!published && protocol::probing_finished(table, now)) {
      publish_punch_outcome(slot, protocol::probe_results(table));
      published = true;
    }
    // Sends everything due now before waiting, since the next wake-up may be a full tick away.
    while (auto probe = protocol::next_probe(table, now))
      send_counted(link, Probe{probe->to, probe->request}, key, counters);

    // Ticks are counted from start, so late wake-ups do not add up to drift. At 30 ms this gives
    // 30 / 12 + 1 = 3, a wake-up at 36 ms; at exactly 36 it gives 48, so the deadline lies after
    // now. From 3996 on it is 4008, which ends the run.
    const uint64_t ticks = now / kPunchTick.count() + 1;
    const auto next_tick = start + kPunchTick * ticks;
    const quic::ProbeReceiver::Wait wait = co_await link.receive_until(next_tick);
    // A closed channel can bring no more answers, but what was learned so far is still published
    // and logged below.
    if (wait.closed) break;
    if (wait.datagram) {
      // The time is read again because the wait may have used up most of a tick since now was
      // taken.
      handle_datagram(link, table, *wait.datagram, key, peer, elapsed_ms(link, start), counters);
    }
  }

  // Taken afresh, since answers and learned pairs may have come in after the first publication.
  std::vector<protocol::PairOutcome> outcomes = protocol::probe_results(table);
  publish_punch_outcome(slot, outcomes);
  log_finish(table, outcomes, peer, counters, link.dropped());
  co_return outcomes;
}

}  // namespace tavren::session
