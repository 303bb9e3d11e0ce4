#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/portal/portal_types.hpp"
#include "platform/error.hpp"

namespace tavren::desktop::portal {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

// One request to a portal, built fresh for each call and consumed by the transport.
struct PortalRequest {
  std::string method;             // "GET" or "POST"
  std::string url;                // the whole address of the endpoint
  TextPairs headers;              // in the order they are sent
  std::optional<TextPairs> form;  // the body, form-encoded, when present
};

// Appends "Authorization: Bearer <token>".
PortalRequest add_bearer(PortalRequest request, const SignedIn& identity);

PortalRequest renew_request(const SignedIn& identity);
// The form ends with the sign-in listener's port, so the portal can tell which loopback
// callback the code was made for.
PortalRequest token_request(std::string_view portal, std::string_view code,
                            std::string_view verifier, std::uint16_t listener_port);
PortalRequest hosts_request(const SignedIn& identity);
// Refuses "." and "..": as a path segment they would name another endpoint of the portal,
// which would then receive the bearer token.
Result<PortalRequest> connect_request(const SignedIn& identity, std::string_view host);
PortalRequest sign_out_request(const SignedIn& identity, bool closing);

// The sentence for a desktop identifier that cannot be sent.
std::string_view invalid_desktop_text();

// One line for logs: method, address and headers, with the value of any Authorization
// header replaced by "<redacted>".
std::string describe_request(const PortalRequest& request);

}  // namespace tavren::desktop::portal
