#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "protocol/control/desktop_info.hpp"
#include "protocol/control/session_grant.hpp"
#include "protocol/diagnostic.hpp"
#include "protocol/identifiers.hpp"

namespace tavren::protocol {

// The version of the broker message set this client speaks.
inline constexpr std::uint16_t kBrokerProtocolVersion = 4;

// A request to the broker.
struct ClientToBroker {
  // Sent with `kBrokerProtocolVersion`.
  struct Authenticate {
    TenantId tenant;
    std::string credential;  // sent as given
  };
  struct ListDesktops {};
  struct RequestSession {
    DesktopId desktop;
  };
  // Gives the granted session back; no reply follows.
  struct Bye {};

  std::variant<Authenticate, ListDesktops, RequestSession, Bye> value;
};

enum class BrokerErrorCode : uint8_t {
  VersionMismatch,
  AuthFailed,
  NotAuthenticated,
  NotAuthorized,
  UnknownDesktop,
  DesktopOffline,
  HostAtCapacity,
  CodecUnavailable,
  EngineUnavailable,
  NoMediaPath,
  Internal,
};

struct ErrorResponse {
  BrokerErrorCode code = BrokerErrorCode::Internal;
  std::string message;  // the broker's own text

  friend bool operator==(const ErrorResponse&, const ErrorResponse&) = default;
};

// A reply from the broker.
struct BrokerToClient {
  struct Authenticated {
    ClientId client;
    TenantId tenant;
    friend bool operator==(const Authenticated&, const Authenticated&) = default;
  };
  struct Desktops {
    std::vector<DesktopInfo> desktops;
    friend bool operator==(const Desktops&, const Desktops&) = default;
  };
  struct SessionGranted {
    SessionGrant grant;
    friend bool operator==(const SessionGranted&, const SessionGranted&) = default;
  };
  struct Error {
    ErrorResponse response;
    friend bool operator==(const Error&, const Error&) = default;
  };

  std::variant<Authenticated, Desktops, SessionGranted, Error> value;
};

// The compact JSON body of a request; fails only on a text that is not UTF-8.
Result<std::string> broker_request_json(const ClientToBroker& request);

// Decodes the body of one received frame; nothing of a malformed reply is delivered.
Result<BrokerToClient> parse_broker_reply(std::string_view body);

// "VersionMismatch", ... "Internal".
std::string_view name(BrokerErrorCode code);

void append_diagnostic(std::string& out, BrokerErrorCode code);
void append_diagnostic(std::string& out, const ErrorResponse& response);
// Credentials inside a grant show as the redaction mark.
void append_diagnostic(std::string& out, const BrokerToClient& reply);

}  // namespace tavren::protocol
