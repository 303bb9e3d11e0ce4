#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tavren::session {

// Failures of a grant that no retry can mend.
enum class SessionFailureKind : uint8_t { RelayRefused = 0, LocalAddress = 1 };

struct SessionFailure {
  SessionFailureKind kind = SessionFailureKind::RelayRefused;
};

// The display text of every session failure.
inline constexpr std::string_view kSessionFailureText =
    "this computer's network changed since the session was granted, so this ticket can no "
    "longer be used. Reconnect from the portal.";

Error session_failure(SessionFailureKind kind);

// The relay's certificate comes from an authority this computer does not trust.
struct UntrustedAuthority {
  std::string text;  // the whole display text
};

// A relay join's failure as connect returns it: the user's sentence where there is one,
// the relay's own error kinds kept recognisable under "relay connect failed".
Error classify_relay_join_error(Error error);

// The error is, or wraps, a session failure.
bool is_session_error(const Error& error);

// The sentence for a relay that no longer has the session; none for anything else.
std::optional<std::string> relay_rejection_text(const Error& error);

}  // namespace tavren::session
