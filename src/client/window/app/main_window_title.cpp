/*
 * Builds the text shown after the main window's own name and hands it over together with the
 * window. The session's status is worked out first and passed in, and a status or an error takes
 * the place of the frame rate. A host layout check for the overlay's notices sits beside this and
 * shares only the caller's clock time.
 */
#include "client/window/app/main_window_title.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <variant>

#include <fmt/format.h>

#include "client/window/app/session_access.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

constexpr std::string_view kSeparator = " \u2014 ";

std::vector<HostMonitorKey> monitor_keys(const std::vector<protocol::MonitorInfo>& monitors) {
  std::vector<HostMonitorKey> keys;
  for (const auto& monitor : monitors)
    keys.emplace_back(monitor.width, monitor.monitor_id, monitor.height);
  return keys;
}

}  // namespace

char spinner_glyph(TimePoint now) {
  static constexpr std::array<char, 4> kGlyphs{'|', '/', '-', '\\'};
  // Whole quarter seconds since the clock's epoch, rounded down: 1250 ms gives 5, and 5 % 4 picks
  // the second glyph, '/'.
  const auto quarters = now.time_since_epoch() / std::chrono::milliseconds(250);
  return kGlyphs[size_t(quarters) % kGlyphs.size()];
}

void check_host_display_change(ViewerOverlay& overlay, const SessionHandles* session,
                               TimePoint now) {
  if (session) overlay.follow_host_layout(monitor_keys(session->host_monitors->copy()), now);
}

std::optional<SessionStatusView> session_status_view(const ViewerApp& app) {
  if (!app.session()) return std::nullopt;
  const ConnectionStatus status = read_connection_status(*app.session());
  // A connected session has no view, so session_title_suffix goes on to look for an error instead.
  if (std::holds_alternative<Connected>(status)) return std::nullopt;
  return SessionStatusView{format_connection_status(status), attempt_failure(status)};
}

std::optional<std::string> session_title_suffix(const ViewerApp& app,
                                                const std::optional<SessionStatusView>& status,
                                                TimePoint now) {
  if (status) {
    std::string text = fmt::format("{} {}", spinner_glyph(now), status->status);
    if (status->failure) text += fmt::format("{}{}", kSeparator, *status->failure);
    return text;
  }
  // Reached only without a status; an empty slot leaves room for the frame rate.
  if (app.session()) return read_error_slot(*app.session());
  return std::nullopt;
}

void refresh_window_title(ViewerApp& app, const std::optional<SessionStatusView>& status) {
  const TimePoint now = app.now();
  std::optional<std::string> shown;
  if (const auto suffix = session_title_suffix(app, status, now)) {
    shown = fmt::format("{}{}{}", app.title(), kSeparator, *suffix);
  } else if (app.prefs().is_on(Pref::FpsInTitle)) {
    shown =
        fmt::format("{}{}{:.0f} fps", app.title(), kSeparator, app.title_stats().title_fps(now));
  }
  // With neither a suffix nor the preference, `shown` is still empty here, and the call is made
  // all the same.
  app.title_stats().show_title(app.main_window().get(), app.title(), shown, now);
}

}  // namespace tavren::client
