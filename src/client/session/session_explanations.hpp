#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tavren::client {

// The sentence for a failed attempt that no retry can mend; none means "retry". Each kind
// is recognised anywhere in the chain. `ticket_launch` enables the relay's "session gone"
// reasons, which a broker launch cures by asking for a new grant.
std::optional<std::string> explain_session_error(const Error& error, bool ticket_launch);

// A connection failure as the user sees it: `context`, ": " and the whole chain, with the
// trust advice (and the UntrustedAuthority kind) when an unknown issuer caused it. The
// given error's own kinds are not kept.
Error classify_untrusted_authority(std::string_view context, Error error);

}  // namespace tavren::client
