#pragma once

// Whether the session's media moves to a direct connection, when it falls back to the
// relay, and when the direct path is tried again. Times are milliseconds since the session
// started.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "quic/connection.hpp"

namespace tavren::session {

inline constexpr size_t kRelayRttSamples = 32;
inline constexpr uint64_t kDefaultRedialDelayMs = 15'000;
inline constexpr uint64_t kMaxRedialDelayMs = 300'000;
inline constexpr uint64_t kDirectSilenceMs = 3'000;
inline constexpr uint64_t kRelayFallbackCode = 0x6662;

struct DirectPathRetryState {
  std::optional<uint64_t> first_move_ms;
  std::optional<uint64_t> last_fallback_ms;
  uint64_t direct_time_ms = 0;
  uint32_t moves = 0;
  uint32_t fallbacks = 0;
  std::optional<uint64_t> last_move_ms;
  std::optional<uint64_t> rx_mark;  // the direct connection's received datagrams
  uint64_t last_rx_ms = 0;
  std::optional<uint64_t> next_redial_ms;
  std::deque<uint32_t> relayed_rtts;  // oldest first
  uint64_t initial_redial_delay_ms = kDefaultRedialDelayMs;
  uint64_t redial_delay_ms = kDefaultRedialDelayMs;

  bool on_relay() const { return moves <= fallbacks; }
};

// `first_redial_delay_ms` comes with the session's direct-path state; none: 15 s.
DirectPathRetryState new_retry_state(std::optional<uint64_t> first_redial_delay_ms);

// From TAVREN_P2P_MEDIA: off only when it is exactly "0" once trimmed.
bool p2p_media_enabled(const std::optional<std::string>& setting);

void push_relay_rtt(DirectPathRetryState& state, uint32_t rtt_ms);
// The median (the upper middle one for an even count); none without samples.
std::optional<uint32_t> typical_relay_rtt(const DirectPathRetryState& state);

// The connection when the media should move to it; otherwise it is released. `enabled` is
// what p2p_media_enabled says.
std::shared_ptr<quic::Connection> decide_media_path(const DirectPathRetryState& state,
                                                    std::shared_ptr<quic::Connection> connection,
                                                    uint32_t direct_rtt_ms, bool enabled);

void note_direct_attempt(DirectPathRetryState& state, uint64_t now_ms);
void note_fallback(DirectPathRetryState& state, uint64_t now_ms);
void back_off_direct_retry(DirectPathRetryState& state, uint64_t now_ms);

// What the liveness test reads of the direct connection.
struct DirectLiveness {
  uint64_t received_datagrams = 0;
  std::optional<std::string> closed;  // the close reason, once closed
};
DirectLiveness liveness_of(const quic::Connection& connection);

// The reason to fall back to the relay, or none while the direct path lives.
std::optional<std::string> describe_direct_silence(DirectPathRetryState& state,
                                                   const DirectLiveness& liveness, uint64_t now_ms);

// True once a redial is due (its mark is then cleared): the media has been direct and is
// back on the relay, and the delay has passed. The caller checks that no direct
// connection is held, nothing is in flight, and a relay connection and a trial exist.
bool take_due_redial(DirectPathRetryState& state, uint64_t now_ms);

// A redial's connection: the one to move to, or none after it was closed (code 0, "the
// relay is faster") and the next redial put further off.
std::shared_ptr<quic::Connection> take_redialled_connection(
    DirectPathRetryState& state, std::shared_ptr<quic::Connection> connection,
    uint32_t direct_rtt_ms, bool enabled, uint64_t now_ms);

// The oldest saved stream becomes current again and the current one is dropped; false
// when none was saved.
bool restore_relay_stream(quic::Stream& current, std::deque<quic::Stream>& saved);

// Code 0x6662, "fell back to the relay".
void close_relay_fallback(quic::Connection& connection);

}  // namespace tavren::session
