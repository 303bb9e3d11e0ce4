/*
 * Looks at a launched viewer once per call and reports whether it runs, ended cleanly or failed.
 * While it runs, its log is scanned for the host, at a pace kept through last_scan in the session.
 * Once it has ended, the log's tail, the exit status and the ticket's expiry are joined into one
 * message.
 */
#include "desktop/viewer/poll_launched_session.hpp"

#include <fmt/format.h>

#include "desktop/viewer/failure_detail.hpp"
#include "desktop/viewer/granted_host.hpp"
#include "desktop/viewer/log_tail.hpp"
#include "desktop/viewer/unix_ms_text.hpp"
#include "env/log.hpp"
#include "platform/spawned_program.hpp"

namespace tavren::desktop {
namespace {

// Both limits are inclusive: a scan is still due exactly 30 s after the start, and again exactly
// 500 ms after the previous one.
bool host_scan_due(const LaunchedSession& session, std::chrono::steady_clock::time_point now) {
  if (session.host) return false;
  if (now - session.started_at > kHostScanWindow) return false;
  return !session.last_scan || now - *session.last_scan >= kHostScanInterval;
}

void learn_host(LaunchedSession& session, std::chrono::steady_clock::time_point now) {
  if (!host_scan_due(session, now)) return;
  // Stamped before the log is read, so a failed read or a log without the host also waits out the
  // interval.
  session.last_scan = now;
  if (!session.log) return;
  auto lines = read_log_lines(*session.log);
  if (!lines.ok()) return;
  auto host = granted_host(*lines);
  if (!host) return;
  session.host = std::move(host);
  log::info(log::kLaunchTarget, "session named its host",
            {{"host", *session.host}, {"self.origin", origin_debug_form(session.origin)}});
}

std::string end_sentence(const LaunchedSession& session, const platform::ProgramEnd& end) {
  std::optional<std::string> detail;
  // A log that cannot be read counts as one without detail, and the exit status speaks instead.
  if (session.log) {
    if (auto lines = read_log_lines(*session.log); lines.ok()) detail = failure_detail(*lines);
  }
  if (detail) {
    // The viewer's own sentences end with their full stop; one is enough.
    const bool ended = detail->ends_with('.') || detail->ends_with('!') || detail->ends_with('?');
    return fmt::format("The session failed: {}{}", *detail, ended ? "" : ".");
  }
  if (end.kind == platform::ProgramEnd::Kind::Signalled) {
    return fmt::format("The session ended unexpectedly (it was stopped by signal {}, {}).",
                       end.number, platform::signal_name(end.number));
  }
  // The cast shows a code with the top bit of 32 set as negative: 0xFFFFFFFF prints as -1.
  return fmt::format("The session ended unexpectedly (exit code {}).",
                     static_cast<std::int32_t>(end.number));
}

std::string failure_message(const LaunchedSession& session, const platform::ProgramEnd& end,
                            std::uint64_t now_unix_ms) {
  std::string message = end_sentence(session, end);
  // The comparison is strict: an expiry equal to the present time adds nothing.
  if (session.expired_at_launch && *session.expired_at_launch < now_unix_ms) {
    message += fmt::format(
        " The ticket had already expired by this computer's clock ({}). Tickets last seconds, so "
        "download a new one and open it straight away.",
        format_unix_ms_utc(*session.expired_at_launch));
  }
  if (session.log) message += fmt::format(" Log: {}", session.log->string());
  return message;
}

}  // namespace

SessionPoll poll_launched_session(LaunchedSession& session, std::uint64_t now_unix_ms,
                                  const platform::Clock& clock) {
  auto end = session.child.try_wait();
  if (!end.ok()) {
    return SessionFailed{fmt::format("Lost track of the session: {}", end.error().full())};
  }
  if (!*end) {
    learn_host(session, clock.monotonic_now());
    return StillRunning{};
  }
  // The first star opens the result, the second the optional end inside it.
  const platform::ProgramEnd& ended = **end;
  if (ended.kind == platform::ProgramEnd::Kind::Exited && ended.number == 0) return EndedCleanly{};
  return SessionFailed{failure_message(session, ended, now_unix_ms)};
}

}  // namespace tavren::desktop
