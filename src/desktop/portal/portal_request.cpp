/*
 * Builds the requests for the portal's endpoints as plain data and sends nothing itself. The
 * builders that are given a SignedIn take the portal's address and the access token from it and go
 * through add_bearer; token_request gets a bare address and carries no token. describe_request
 * turns a finished request into text for the log.
 */
#include "desktop/portal/portal_request.hpp"

#include <fmt/format.h>

#include "desktop/portal/percent_encoding.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::portal {

std::string_view invalid_desktop_text() {
  return "That desktop's identifier is not one Tavren can send to the portal.";
}

// Appends without looking for an earlier Authorization header, so it must be applied once per
// request.
PortalRequest add_bearer(PortalRequest request, const SignedIn& identity) {
  request.headers.emplace_back("Authorization", "Bearer " + identity.access_token);
  return request;
}

PortalRequest renew_request(const SignedIn& identity) {
  return add_bearer(PortalRequest{"POST", identity.portal + "/portal/app/renew", {}, {}}, identity);
}

PortalRequest token_request(std::string_view portal, std::string_view code,
                            std::string_view verifier, std::uint16_t listener_port) {
  // The values stay unencoded here; form encoding happens when the request is sent.
  TextPairs form{{"code", std::string(code)},
                 {"code_verifier", std::string(verifier)},
                 {"port", fmt::format("{}", listener_port)}};
  return PortalRequest{"POST", std::string(portal) + "/portal/app/token", {}, std::move(form)};
}

PortalRequest hosts_request(const SignedIn& identity) {
  return add_bearer(PortalRequest{"GET", identity.portal + "/portal/hosts", {}, {}}, identity);
}

Result<PortalRequest> connect_request(const SignedIn& identity, std::string_view host) {
  // Percent-encoding would not help, since URL parsers treat %2e%2e like "..". Only the whole
  // identifier matters: "a..b" passes.
  if (host == "." || host == "..") return Error(std::string(invalid_desktop_text()));
  PortalRequest request = add_bearer(
      PortalRequest{
          "POST", identity.portal + "/portal/connect/" + encode_path_segment(host), {}, {}},
      identity);
  request.headers.emplace_back("Accept", "application/json");
  return request;
}

PortalRequest sign_out_request(const SignedIn& identity, bool closing) {
  TextPairs form{{"because", closing ? "closing" : "signed_out"}};
  return add_bearer(
      PortalRequest{"POST", identity.portal + "/portal/app/sign-out", {}, std::move(form)},
      identity);
}

std::string describe_request(const PortalRequest& request) {
  std::string line = request.method + " " + request.url;
  for (const auto& [name, value] : request.headers) {
    // Compared without regard to ASCII case, because header names are case-insensitive. Values of
    // other headers are written out in full.
    const bool secret = platform::iequals_ascii(name, "authorization");
    line += fmt::format(" [{}: {}]", name, secret ? "<redacted>" : value);
  }
  // Only the count is given, because a token request's form holds the code and its verifier:
  // "(form of 3 fields)".
  if (request.form) line += fmt::format(" (form of {} fields)", request.form->size());
  return line;
}

}  // namespace tavren::desktop::portal
