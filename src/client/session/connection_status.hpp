#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tavren::client {

using Seconds = std::chrono::duration<double>;

struct Connecting {
  // Why the attempt before this one failed, until an attempt connects.
  std::optional<std::string> failure;
  friend bool operator==(const Connecting&, const Connecting&) = default;
};
struct Connected {
  friend bool operator==(const Connected&, const Connected&) = default;
};
struct Reconnecting {
  uint32_t attempt = 0;  // retry delays drawn in this reconnection window; 1 for the first
  Seconds elapsed{0};    // since the window began, when the attempt failed
  Seconds window{0};     // always five minutes
  Seconds retry_in{0};   // before the next attempt
  std::optional<std::string> failure;  // why the attempt that just failed failed
  friend bool operator==(const Reconnecting&, const Reconnecting&) = default;
};
struct GaveUp {
  std::string reason;  // the sentence for the user
  friend bool operator==(const GaveUp&, const GaveUp&) = default;
};

// The session's state as the window shows it.
using ConnectionStatus = std::variant<Connecting, Connected, Reconnecting, GaveUp>;

// "connecting…", "connected", "reconnecting… (attempt 2, retrying in 4s, giving up in
// 4m05s)", "gave up: <reason>". A snapshot: it does not count down.
std::string format_connection_status(const ConnectionStatus& status);

// The sentence of the failed attempt that a connecting or reconnecting status carries.
std::optional<std::string> attempt_failure(const ConnectionStatus& status);

}  // namespace tavren::client
