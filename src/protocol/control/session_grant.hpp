#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "json/reader.hpp"
#include "protocol/control/address_family.hpp"
#include "protocol/control/engine.hpp"
#include "protocol/identifiers.hpp"

namespace tavren::protocol {

// The viewer reaches the media host itself, directly or through a relay.
struct NativeHandoff {
  std::string media_token;  // a credential: never printed
  // The relay (host and port) when `via_relay`, else the media host's socket address.
  std::optional<std::string> relay_endpoint;
  bool via_relay = false;
  // Hex SHA-256 of the host's DER certificate; none: verify the host by name.
  std::optional<std::string> host_cert_sha256;
  bool p2p = true;
  bool p2p_local = false;
  std::optional<AddressFamily> relay_family;

  friend bool operator==(const NativeHandoff&, const NativeHandoff&) = default;
};

// An outside engine serves the desktop.
struct ExternalHandoff {
  EngineDescriptor descriptor;

  friend bool operator==(const ExternalHandoff&, const ExternalHandoff&) = default;
};

// How a granted session's media is reached.
struct Handoff {
  using Native = NativeHandoff;
  using External = ExternalHandoff;

  std::variant<Native, External> value;

  friend bool operator==(const Handoff&, const Handoff&) = default;
};

struct SessionGrant {
  SessionId session;
  HostId host;
  DesktopId desktop;
  std::uint64_t expires_at_unix_ms = 0;  // carried, not enforced
  Handoff handoff;

  friend bool operator==(const SessionGrant&, const SessionGrant&) = default;
};

// Whether the grant's media goes through a relay: a native handoff with `via_relay` set.
bool routes_via_relay(const SessionGrant& grant);

// Texts are not checked here; their users meet malformed endpoints or pins.
Result<Handoff> read_handoff(json::Reader& reader);
Result<SessionGrant> read_session_grant(json::Reader& reader);

// Media and auth tokens show as the redaction mark.
void append_diagnostic(std::string& out, const Handoff& handoff);
void append_diagnostic(std::string& out, const SessionGrant& grant);

}  // namespace tavren::protocol
