/*
 * Measures the round trip with one echo at a time: due hands out a token, sent records when it
 * left, and on_reply turns the matching reply into milliseconds.
 */
#include "media/session/echo_probe.hpp"

#include <algorithm>
#include <utility>

#include "env/log.hpp"
#include "env/log_targets.hpp"

namespace tavren::media {

std::optional<uint64_t> EchoProbe::due(SessionClock::time_point now) {
  // With a patience of 5 s, an echo sent at 0 s blocks a new one at 3 s; at 5 s it is given up and
  // the next token is issued.
  if (outstanding_ && now - outstanding_->sent < kEchoPatience) return std::nullopt;
  outstanding_.reset();
  return ++last_token_;
}

void EchoProbe::sent(uint64_t token, SessionClock::time_point now) {
  outstanding_ = Outstanding{token, now};
}

std::optional<uint32_t> EchoProbe::on_reply(uint64_t token, SessionClock::time_point now) {
  const std::optional<Outstanding> outstanding = std::exchange(outstanding_, std::nullopt);
  if (!outstanding) return std::nullopt;
  if (outstanding->token != token) {
    TAVREN_LOG_TRACE(log::kMediaPipelineTarget, "stale echo reply",
                     {{"token", token}, {"sent_token", outstanding->token}});
    return std::nullopt;
  }
  // A negative span is raised to zero, as the unsigned cast would turn it into a huge figure.
  // Fractions are cut: 12.9 ms gives 12.
  const auto elapsed = std::max(SessionClock::duration::zero(), now - outstanding->sent);
  rtt_ms_ =
      static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return rtt_ms_;
}

}  // namespace tavren::media
