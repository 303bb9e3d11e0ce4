/*
 * Runs the portal's operations as blocking round trips: build a request from the signed-in
 * identity, send it to that identity's portal, and hand the answer to the matching reader. The
 * free functions do the work, and the HttpsPortal methods pass them the stored limits, which stay
 * unchanged after construction. The first failing step returns at once, so a reader sees an answer
 * only when the transport delivered one, whatever its status.
 */
#include "desktop/portal/https_portal.hpp"

#include <chrono>
#include <utility>

#include "desktop/portal/portal_answers.hpp"
#include "desktop/portal/portal_request.hpp"
#include "env/log.hpp"
#include "platform/clock.hpp"

namespace tavren::desktop::portal {
namespace {

// A transport failure reaches the user as its whole sentence.
Result<HttpAnswer> send(PortalRequest request, std::string_view portal,
                        const TransportLimits& limits) {
  auto answer = https_request(std::move(request), portal, limits);
  if (!answer.ok()) return portal_message_error(std::move(answer).error());
  return answer;
}

}  // namespace

std::uint64_t wall_clock_unix_ms() {
  return platform::unix_millis(std::chrono::system_clock::now());
}

Result<std::vector<Desktop>> portal_list_hosts(const SignedIn& identity,
                                               const TransportLimits& limits) {
  TAVREN_ASSIGN_OR_RETURN(HttpAnswer answer,
                          send(hosts_request(identity), identity.portal, limits));
  return read_hosts_answer(std::move(answer));
}

Result<ConnectTarget> portal_connect(const SignedIn& identity, std::string_view host,
                                     const TransportLimits& limits) {
  auto request = connect_request(identity, host);
  // A request that cannot be built fails here, before any network traffic, and takes the same
  // error form as a transport failure.
  if (!request.ok()) return portal_message_error(request.error().message());
  TAVREN_ASSIGN_OR_RETURN(HttpAnswer answer,
                          send(std::move(request).value(), identity.portal, limits));
  return read_connect_answer(std::move(answer));
}

Result<SignedIn> portal_renew(const SignedIn& identity, const TransportLimits& limits) {
  TAVREN_ASSIGN_OR_RETURN(HttpAnswer answer,
                          send(renew_request(identity), identity.portal, limits));
  // The clock is read once the answer is back, so a lifetime given in seconds counts from its
  // arrival and not from the sending.
  return read_renew_answer(identity, std::move(answer), wall_clock_unix_ms());
}

Status portal_sign_out(const SignedIn& identity, bool closing, const TransportLimits& limits) {
  // Calls https_request directly instead of send(), so a failure stays a plain flattened error
  // without the portal-message wrapping.
  auto answer = https_request(sign_out_request(identity, closing), identity.portal, limits);
  if (!answer.ok()) return std::move(answer).error().flatten();
  return read_sign_out_answer(std::move(answer).value());
}

Result<std::vector<Desktop>> HttpsPortal::list_hosts(const SignedIn& identity) {
  return portal_list_hosts(identity, limits_);
}

Result<ConnectTarget> HttpsPortal::connect(const SignedIn& identity, std::string_view host) {
  return portal_connect(identity, host, limits_);
}

Result<SignedIn> HttpsPortal::renew(const SignedIn& identity) {
  return portal_renew(identity, limits_);
}

void HttpsPortal::sign_out(const SignedIn& identity, bool closing) {
  // There is no result to return, so a failure ends in the log and the caller carries on.
  auto ended = portal_sign_out(identity, closing, limits_);
  if (!ended.ok()) {
    log::info(log::kAccountTarget,
              "sign-in: could not end the session at the portal; it runs out within its hour",
              {{"portal", identity.portal}, {"why", ended.error().full()}});
  }
}

}  // namespace tavren::desktop::portal
