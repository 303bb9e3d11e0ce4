#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "protocol/control/address_family.hpp"
#include "protocol/control/session_grant.hpp"

namespace tavren::protocol {

// What a ticket grants: which session on which media host, and how to reach it. The texts
// are read unchecked; the session's establishment meets malformed endpoints or pins.
struct VeskDescriptor {
  std::string session;
  std::string host;
  std::string desktop;
  std::string media_token;  // a credential: never printed
  std::optional<std::string> relay_endpoint;
  bool via_relay = false;
  std::uint64_t expires_at_unix_ms = 0;  // carried, not enforced
  std::optional<std::string> host_cert_sha256;
  bool p2p = true;
  bool p2p_local = false;
  std::optional<AddressFamily> relay_family;
  std::optional<std::string> desktop_name;  // for the window title only

  friend bool operator==(const VeskDescriptor&, const VeskDescriptor&) = default;
};

// One JSON value (object, or array of at least the first seven values) with only
// whitespace around it.
Result<VeskDescriptor> parse_descriptor_json(std::string_view bytes);

// The grant the session runs from, as if a broker had granted it: a native handoff with
// the descriptor's texts copied. Nothing is checked here, the expiry included.
SessionGrant launch_from_descriptor(const VeskDescriptor& descriptor);

// The media token prints as the redaction mark.
void append_diagnostic(std::string& out, const VeskDescriptor& descriptor);

}  // namespace tavren::protocol
