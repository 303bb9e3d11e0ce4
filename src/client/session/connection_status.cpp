/*
 * Turns a status snapshot into user-facing text and picks out the sentence of a failed attempt.
 * Formatting visits the variant with one lambda per state, so a new state without a lambda fails
 * to compile. A reconnecting status rounds its two times differently: the retry delay to the
 * nearest second, the time left downwards.
 */
#include "client/session/connection_status.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "protocol/overloaded.hpp"

namespace tavren::client {
namespace {

// Whole seconds left, the fraction dropped, never below 0.
std::string remaining_text(Seconds window, Seconds elapsed) {
  // An elapsed time beyond the window would go negative, and casting that to an unsigned type is
  // undefined; the clamp yields 0s instead.
  const double left = std::max(0.0, (window - elapsed).count());
  const auto seconds = static_cast<uint64_t>(std::floor(left));
  if (seconds < 60) return fmt::format("{}s", seconds);
  // A window of 300 s with 55.2 s elapsed leaves 244.8, floored to 244 and printed as 4m04s.
  return fmt::format("{}m{:02}s", seconds / 60, seconds % 60);
}

// The nearest whole second, an exact half going to the even neighbour.
uint64_t rounded_seconds(Seconds span) {
  // Ties follow the floating-point rounding mode, to even by default: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<uint64_t>(std::nearbyint(std::max(0.0, span.count())));
}

}  // namespace

std::string format_connection_status(const ConnectionStatus& status) {
  return std::visit(protocol::Overloaded{
                        [](const Connecting&) { return std::string("connecting\u2026"); },
                        [](const Connected&) { return std::string("connected"); },
                        [](const Reconnecting& r) {
                          return fmt::format(
                              "reconnecting\u2026 (attempt {}, retrying in {}s, giving up in {})",
                              r.attempt, rounded_seconds(r.retry_in),
                              remaining_text(r.window, r.elapsed));
                        },
                        [](const GaveUp& g) { return "gave up: " + g.reason; },
                    },
                    status);
}

std::optional<std::string> attempt_failure(const ConnectionStatus& status) {
  if (const auto* connecting = std::get_if<Connecting>(&status)) return connecting->failure;
  if (const auto* reconnecting = std::get_if<Reconnecting>(&status)) return reconnecting->failure;
  return std::nullopt;
}

}  // namespace tavren::client
