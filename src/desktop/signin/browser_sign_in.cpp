/*
 * Signs in through the system browser: listens on a loopback port, opens the portal's sign-in
 * page, waits for the browser to come back with a code and exchanges that code for an identity.
 * sign_in_with_browser runs these steps in that order on the calling thread and stops at the first
 * error. While it waits, wait_for_code takes one connection at a time, and handle_connection
 * answers it with a page and decides whether the wait goes on. The shared CancelFlag is looked at
 * between accepts and after read timeouts, and no longer once the code has come.
 */
#include "desktop/signin/browser_sign_in.hpp"

#include <array>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "desktop/portal/https_portal.hpp"
#include "desktop/portal/portal_answers.hpp"
#include "desktop/portal/portal_request.hpp"
#include "desktop/signin/callback_request.hpp"
#include "desktop/signin/shell_link.hpp"
#include "env/log.hpp"
#include "platform/tcp.hpp"

namespace tavren::desktop::signin {
namespace {

using Clock = std::chrono::steady_clock;

// A head counts as complete from 8192 bytes on, even without a blank line. The check runs between
// reads of at most 1024 bytes, so the buffer stays within 9215.
constexpr std::size_t kHeadStopBytes = 8191;
constexpr std::size_t kReadPiece = 1024;

// A null flag reads as not cancelled.
bool cancelled(const CancelFlag& cancel) {
  return cancel && cancel->load();
}

bool head_complete(const std::string& bytes) {
  return bytes.find("\r\n\r\n") != std::string::npos || bytes.size() > kHeadStopBytes;
}

// The request head as far as it came, or none when the user cancelled meanwhile.
std::optional<std::string> read_request_head(platform::TcpStream& connection,
                                             const CancelFlag& cancel, const SignInLimits& limits) {
  // One deadline for the whole head, not for each read, so a client that sends a byte now and then
  // cannot stretch it.
  const auto deadline = Clock::now() + limits.connection;
  std::string bytes;
  std::array<char, kReadPiece> piece{};
  while (!head_complete(bytes)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    (void)connection.set_read_timeout(std::min(left, limits.poll));
    auto got = connection.read_some(piece);
    if (!got.ok()) {
      // A timeout is just the end of one short poll: look at the flag and read on. Another read
      // error ends the head, and what came so far is still parsed.
      if (!got.error().is<platform::TimedOut>()) break;
      if (cancelled(cancel)) return std::nullopt;
      continue;
    }
    if (*got == 0) break;
    bytes.append(piece.data(), *got);
  }
  return bytes;
}

enum class Handled { KeepWaiting, Cancelled };

// Answers one connection. A code or the user's refusal at the portal ends the wait.
std::variant<Handled, std::string, Error> handle_connection(platform::TcpStream connection,
                                                            const Pkce& pkce,
                                                            const CancelFlag& cancel,
                                                            const SignInLimits& limits) {
  auto head = read_request_head(connection, cancel, limits);
  if (!head) return Handled::Cancelled;
  const auto target = callback_target(*head);
  const CallbackQuery query = target ? parse_callback(*target, pkce.state) : CallbackQuery{};
  switch (query.kind) {
    case CallbackQuery::Kind::Code:
      callback_page(connection, "200 OK", "Tavren is signed in",
                    "You can close this tab and go back to Tavren.");
      return query.code;
    case CallbackQuery::Kind::Cancelled:
      callback_page(connection, "200 OK", "Tavren was not signed in",
                    "You pressed Cancel. You can close this tab.");
      return Error("You pressed Cancel in the browser, so Tavren is not signed in.");
    case CallbackQuery::Kind::NotACallback:
      break;
  }
  // Other requests, such as a browser's own for an icon, leave the sign-in open, because the real
  // callback may still come.
  callback_page(connection, "404 Not Found", "Not found", "This is not a page.");
  return Handled::KeepWaiting;
}

Error cancelled_error() {
  return Error("Signing in was cancelled.");
}

// Step by step until a code comes, or the first way the wait can end.
Result<std::string> wait_for_code(platform::TcpListener& listener, const Pkce& pkce,
                                  const CancelFlag& cancel, const SignInLimits& limits) {
  const auto deadline = Clock::now() + limits.browser_wait;
  // Nonblocking, so that the loop can look at the flag and the deadline every limits.poll while no
  // browser has connected.
  TAVREN_RETURN_IF_ERROR(listener.set_nonblocking(), Folded{"Could not wait for the browser"});
  for (;;) {
    if (cancelled(cancel)) return cancelled_error();
    if (Clock::now() >= deadline) {
      return Error("The browser did not come back in time. Sign in again.");
    }
    TAVREN_ASSIGN_OR_RETURN(auto accepted, listener.try_accept(),
                            Folded{"Could not wait for the browser"});
    if (!accepted.has_value()) {
      std::this_thread::sleep_for(limits.poll);
      continue;
    }
    auto handled = handle_connection(std::move(*accepted), pkce, cancel, limits);
    if (auto* code = std::get_if<std::string>(&handled)) return std::move(*code);
    if (auto* failure = std::get_if<Error>(&handled)) return std::move(*failure);
    if (std::get<Handled>(handled) == Handled::Cancelled) return cancelled_error();
  }
}

// The port and the verifier must belong to the same attempt as the sign-in page that was opened,
// or the portal cannot match the code to them.
Result<portal::SignedIn> exchange_code(std::string_view portal_address, std::string_view code,
                                       const Pkce& pkce, std::uint16_t port,
                                       const portal::TransportLimits& transport) {
  auto answer = portal::https_request(
      portal::token_request(portal_address, code, pkce.verifier, port), portal_address, transport);
  if (!answer.ok()) return std::move(answer).error().flatten();
  return portal::read_token_answer(portal_address, std::move(answer).value(),
                                   portal::wall_clock_unix_ms());
}

}  // namespace

// Atomic and shared, because the window's thread and the sign-in worker hold it at once and either
// may let go first.
CancelFlag new_cancel_flag() {
  return std::make_shared<std::atomic<bool>>(false);
}

Result<portal::SignedIn> sign_in_with_browser(std::string_view portal_address, const Pkce& pkce,
                                              const CancelFlag& cancel,
                                              const SignInServices& services) {
  // Port 0 lets the system pick a free one. Binding has to come before the link is built, which
  // needs the port, and before the browser opens, so that its callback finds a listener.
  TAVREN_ASSIGN_OR_RETURN(platform::TcpListener listener, platform::TcpListener::bind_loopback(0),
                          Folded{"Could not listen for the browser"});
  const std::uint16_t port = listener.port();
  TAVREN_ASSIGN_OR_RETURN(CheckedLink page,
                          check_link(sign_in_url(portal_address, pkce, port), LinkKind::Browser));
  log::info(log::kSignInTarget, "sign-in: opening the browser",
            {{"portal", portal_address}, {"port", port}});
  TAVREN_RETURN_IF_ERROR(open_in_shell(page, *services.shell));
  TAVREN_ASSIGN_OR_RETURN(std::string code, wait_for_code(listener, pkce, cancel, services.limits));
  TAVREN_ASSIGN_OR_RETURN(portal::SignedIn identity,
                          exchange_code(portal_address, code, pkce, port, services.transport));
  log::info(
      log::kSignInTarget, "sign-in: signed in",
      {{"portal", portal_address}, {"tenant", identity.tenant}, {"subject", identity.subject}});
  return identity;
}

}  // namespace tavren::desktop::signin
