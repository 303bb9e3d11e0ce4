#include "desktop/trust/root_fetch.hpp"

#include <fmt/format.h>

#include "desktop/portal/web_url.hpp"
#include "desktop/trust/status_phrase.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::trust {
namespace {

constexpr std::size_t kMaxCertificateFileBytes = 65'536;
constexpr auto kFetchTimeout = std::chrono::seconds(10);

std::string causes_text(const Error& error) {
  std::string text;
  for (const std::string& cause : error.causes()) {
    if (!text.empty()) text += ": ";
    text += cause;
  }
  return text.empty() ? error.message() : text;
}

// The transport's failure in the words of the fetch.
Error fetch_failure(const std::string& address, const Error& error) {
  if (const auto* body = error.find<portal::AnswerBodyUnread>()) {
    if (body->too_large) return Error(fmt::format("{} is too large to be a certificate.", address));
    return Error(fmt::format("Could not read {}: {}", address, body->reason));
  }
  if (error.is<portal::RequestNotAnswered>()) {
    // Below "Could not reach ..." lie the client's own reasons.
    return Error(fmt::format("Could not fetch {}: {}", address, causes_text(error)));
  }
  // The client could not be set up at all; the transport's sentence says so.
  return Error(error_chain_text(error));
}

std::string status_text(std::uint16_t status) {
  return fmt::format("{} {}", status, standard_status_phrase(status));
}

}  // namespace

portal::TransportLimits root_fetch_limits() {
  portal::TransportLimits limits;
  limits.head_timeout = kFetchTimeout;
  limits.body_timeout = kFetchTimeout;
  limits.whole_timeout = kFetchTimeout;
  limits.max_body_bytes = kMaxCertificateFileBytes;
  return limits;
}

Result<std::string> root_file_address(std::string_view typed) {
  const std::string_view trimmed = platform::trim_unicode_space(typed);
  if (trimmed.empty()) return Error("Type the portal's address, like portal.example.com.");
  const std::string text = trimmed.find("://") == std::string_view::npos
                               ? "https://" + std::string(trimmed)
                               : std::string(trimmed);
  auto url = portal::parse_web_url(text);
  if (!url.ok()) return Error(fmt::format("That is not an address: {}.", url.error().message()));
  if (url->scheme != "https") {
    return Error(
        "Tavren fetches a deployment's root over HTTPS only, so that the fetch itself is "
        "verified. Use an https:// address.");
  }
  if (!url->username.empty() || !url->password.empty()) {
    return Error("Leave any user name or password out of the address.");
  }
  if (!url->host || url->host->empty()) return Error("That address names no computer.");
  if (url->port) return fmt::format("https://{}:{}/ca.pem", *url->host, *url->port);
  return fmt::format("https://{}/ca.pem", *url->host);
}

Result<FetchedRoots> fetch_deployment_root(std::string_view typed) {
  return fetch_deployment_root(typed, root_fetch_limits());
}

Result<FetchedRoots> fetch_deployment_root(std::string_view typed,
                                           const portal::TransportLimits& limits) {
  TAVREN_ASSIGN_OR_RETURN(std::string address, root_file_address(typed));
  portal::PortalRequest request{"GET", address, {}, std::nullopt};
  auto answer = portal::https_request(std::move(request), address, limits);
  if (!answer.ok()) return fetch_failure(address, answer.error());
  if (answer->status >= 300 && answer->status <= 399) {
    return Error(fmt::format(
        "{} answered with a redirect ({}). Tavren does not follow it, because the address you "
        "typed is the one being trusted.",
        address, status_text(answer->status)));
  }
  if (answer->status < 200 || answer->status > 299) {
    return Error(fmt::format("{} answered {}. Is this the portal's address?", address,
                             status_text(answer->status)));
  }
  // The transport has refused a body longer than the limit already.
  if (!answer->body_was_utf8) return Error(fmt::format("{} is not a certificate file.", address));
  TAVREN_ASSIGN_OR_RETURN(std::vector<FetchedCertificate> certificates,
                          read_root_certificates(answer->body));
  return FetchedRoots{std::move(address), std::move(certificates)};
}

std::string error_chain_text(const Error& error) {
  return error.full();
}

}  // namespace tavren::desktop::trust
