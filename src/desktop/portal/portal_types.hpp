#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace tavren::desktop::portal {

// One signed-in identity; times in Unix milliseconds. The access token is never logged.
struct SignedIn {
  std::string portal;  // the normalised portal address
  std::string access_token;
  std::string tenant;
  std::string subject;
  std::uint64_t obtained_unix_ms = 0;
  std::uint64_t expires_unix_ms = 0;
  std::optional<std::uint64_t> sign_in_ends_unix_ms;  // when the portal stops renewing it

  friend bool operator==(const SignedIn&, const SignedIn&) = default;
};

// The current session of a portal desktop.
struct InUse {
  bool yours = false;
  std::string how;  // "browser" when it is open in a web browser
  bool connecting = false;

  friend bool operator==(const InUse&, const InUse&) = default;
};

// A desktop in the portal's list.
struct Desktop {
  std::string host;  // the identifier a connect names
  std::optional<std::string> former_id;
  std::string display_name;
  std::string backend;  // "dcv" for Amazon DCV, anything else for our own media host
  bool online = false;
  std::optional<InUse> session;  // none while nobody uses it

  friend bool operator==(const Desktop&, const Desktop&) = default;
};

// What a successful connect opens. Neither link is checked here.
struct ConnectTarget {
  enum class Kind { TicketLink, DcvLink };
  Kind kind = Kind::TicketLink;
  std::string link;

  friend bool operator==(const ConnectTarget&, const ConnectTarget&) = default;
};

// The error detail of the portal operations: the sign-in has ended, or one sentence.
struct PortalError {
  enum class Kind { SignedOut, Message };
  Kind kind = Kind::Message;
  std::string message;  // for Message
};

// "Your sign-in has ended. Sign in again." for SignedOut, else the carried sentence.
std::string sign_in_ended_error(const PortalError& error);

// An error carrying the detail, whose message is the detail's text for the user.
Error portal_error(PortalError error);
Error signed_out_error();
Error portal_message_error(std::string sentence);
// A failure below the portal (the transport's) as one sentence; its own details stay findable.
Error portal_message_error(Error cause);

// The detail of a portal operation's failure; a failure without one is a Message.
PortalError portal_error_of(const Error& error);

}  // namespace tavren::desktop::portal
