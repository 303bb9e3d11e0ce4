/*
 * Holds the rules for when media moves to a direct connection, when it leaves, and when a redial
 * is due. The functions work on a DirectPathRetryState the caller owns, with times in milliseconds
 * passed in, so no clock is read here. note_direct_attempt() and note_fallback() mark the two ends
 * of a direct stretch, and each ignores a call that does not fit the current side. A fallback
 * schedules a redial, failures push it further off, and the next move resets the delay.
 */
#include "session/direct_path/direct_path_retry.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "env/log.hpp"
#include "platform/text.hpp"

namespace tavren::session {
namespace {

uint32_t saturating_u32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// The test avoids the overflow instead of detecting it afterwards. A sum that would wrap becomes
// the maximum, so a due time cannot land in the past.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

}  // namespace

DirectPathRetryState new_retry_state(std::optional<uint64_t> first_redial_delay_ms) {
  DirectPathRetryState state;
  state.initial_redial_delay_ms = first_redial_delay_ms.value_or(kDefaultRedialDelayMs);
  state.redial_delay_ms = state.initial_redial_delay_ms;
  return state;
}

bool p2p_media_enabled(const std::optional<std::string>& setting) {
  // Only "0", with or without blanks around it, turns this off. An unset value, an empty one or
  // "false" leaves it on.
  return !setting || trimmed(*setting) != "0";
}

void push_relay_rtt(DirectPathRetryState& state, uint32_t rtt_ms) {
  if (state.relayed_rtts.size() >= kRelayRttSamples) state.relayed_rtts.pop_front();
  state.relayed_rtts.push_back(rtt_ms);
}

std::optional<uint32_t> typical_relay_rtt(const DirectPathRetryState& state) {
  if (state.relayed_rtts.empty()) return std::nullopt;
  std::vector<uint32_t> sorted(state.relayed_rtts.begin(), state.relayed_rtts.end());
  std::sort(sorted.begin(), sorted.end());
  // This is the upper median: for 10, 20, 30 and 40 ms, index 2 gives 30. One slow echo among many
  // barely shifts it.
  return sorted[sorted.size() / 2];
}

std::shared_ptr<quic::Connection> decide_media_path(const DirectPathRetryState& state,
                                                    std::shared_ptr<quic::Connection> connection,
                                                    uint32_t direct_rtt_ms, bool enabled) {
  const auto typical = typical_relay_rtt(state);
  std::optional<uint32_t> allowance;
  // A fifth of the typical time, but at least 5 ms. A typical 50 gives 50 * 20 / 100 = 10, so a
  // direct path of up to 60 ms is taken; a typical 10 gives 2, raised to 5, so up to 15 ms. The
  // 64-bit product keeps large values from wrapping.
  if (typical) allowance = std::max<uint32_t>(5, saturating_u32(uint64_t{*typical} * 20) / 100);
  bool move = false;
  if (enabled && state.on_relay()) {
    // Without relay samples there is nothing to compare with, so the direct path is taken at any
    // round trip.
    move = !typical || direct_rtt_ms <= saturating_u32(uint64_t{*typical} + *allowance);
  }
  std::vector<log::Field> fields{{"direct_rtt_ms", direct_rtt_ms}};
  if (typical) fields.emplace_back("relayed_typical_rtt_ms", *typical);
  if (allowance) fields.emplace_back("allowance_ms", *allowance);
  if (move) {
    log::info(log::kMediaPipelineTarget, "p2p: moving this session's media to the direct path",
              std::move(fields));
    return connection;
  }
  fields.emplace_back("enabled", enabled);
  log::info(log::kMediaPipelineTarget, "p2p: keeping this session's media on the relay",
            std::move(fields));
  // The connection is not closed here; that is left to the caller.
  return nullptr;
}

void note_direct_attempt(DirectPathRetryState& state, uint64_t now_ms) {
  if (!state.on_relay()) return;
  ++state.moves;
  if (!state.first_move_ms) state.first_move_ms = now_ms;
  state.last_move_ms = now_ms;
  // The mark belongs to the previous connection. If it stood at 5000 and the new connection had
  // received 12 datagrams, arrivals would not register as progress and the path would soon look
  // silent.
  state.rx_mark.reset();
  state.next_redial_ms.reset();
  state.redial_delay_ms = state.initial_redial_delay_ms;
}

// Adds the finished stretch to the total: a move at 10000 and a fallback at 25000 add 15000 ms.
// The redial delay is not doubled here, so the first redial waits the initial delay that the move
// restored.
void note_fallback(DirectPathRetryState& state, uint64_t now_ms) {
  if (state.on_relay()) return;
  if (state.last_move_ms && now_ms > *state.last_move_ms)
    state.direct_time_ms += now_ms - *state.last_move_ms;
  ++state.fallbacks;
  state.last_fallback_ms = now_ms;
  state.next_redial_ms = saturating_add(now_ms, state.redial_delay_ms);
}

void back_off_direct_retry(DirectPathRetryState& state, uint64_t now_ms) {
  if (state.moves < 1 || !state.on_relay()) return;
  // With an initial delay d, the tries after a fallback wait d, then 2d, then 4d, up to
  // kMaxRedialDelayMs.
  state.redial_delay_ms = std::min(2 * state.redial_delay_ms, kMaxRedialDelayMs);
  state.next_redial_ms = saturating_add(now_ms, state.redial_delay_ms);
}

DirectLiveness liveness_of(const quic::Connection& connection) {
  DirectLiveness liveness;
  liveness.received_datagrams = connection.stats().udp_rx_datagrams;
  if (const auto& reason = connection.close_reason()) liveness.closed = reason->full();
  return liveness;
}

std::optional<std::string> describe_direct_silence(DirectPathRetryState& state,
                                                   const DirectLiveness& liveness,
                                                   uint64_t now_ms) {
  // After a move the mark is empty, so the first call sets it and the quiet time starts from
  // there. Later only a higher count restarts it.
  if (!state.rx_mark || *state.rx_mark < liveness.received_datagrams) {
    state.rx_mark = liveness.received_datagrams;
    state.last_rx_ms = now_ms;
  }
  if (state.on_relay()) return std::nullopt;
  // A closed connection is reported at once, without waiting for the silence limit.
  if (liveness.closed) return "the direct connection closed: " + *liveness.closed;
  const uint64_t quiet = now_ms > state.last_rx_ms ? now_ms - state.last_rx_ms : 0;
  if (quiet < kDirectSilenceMs) return std::nullopt;
  return fmt::format("nothing arrived on the direct path for {} ms", quiet);
}

bool take_due_redial(DirectPathRetryState& state, uint64_t now_ms) {
  if (state.moves < 1 || !state.on_relay() || !state.next_redial_ms) return false;
  if (now_ms < *state.next_redial_ms) return false;
  // Clearing the time makes each schedule good for one redial. Only a fallback or a back-off sets
  // a new one.
  state.next_redial_ms.reset();
  return true;
}

std::shared_ptr<quic::Connection> take_redialled_connection(
    DirectPathRetryState& state, std::shared_ptr<quic::Connection> connection,
    uint32_t direct_rtt_ms, bool enabled, uint64_t now_ms) {
  // A copy goes in, because on refusal the result is null and the connection is still needed here
  // to close it.
  if (auto moving = decide_media_path(state, connection, direct_rtt_ms, enabled)) return moving;
  connection->close(0, "the relay is faster");
  back_off_direct_retry(state, now_ms);
  return nullptr;
}

bool restore_relay_stream(quic::Stream& current, std::deque<quic::Stream>& saved) {
  if (saved.empty()) return false;
  // The oldest saved stream becomes current, and the one it replaces is released when this
  // function returns. With nothing saved, `current` is left untouched.
  quic::Stream dropped = std::exchange(current, std::move(saved.front()));
  saved.pop_front();
  return true;
}

void close_relay_fallback(quic::Connection& connection) {
  // This code lets the host tell a fallback from the code 0 used when a redialled connection is
  // turned down.
  connection.close(kRelayFallbackCode, "fell back to the relay");
}

}  // namespace tavren::session
