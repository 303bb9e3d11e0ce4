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

bool contains(const std::vector<HostMonitorKey>& keys, const HostMonitorKey& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

char spinner_glyph(TimePoint now) {
  static constexpr std::array<char, 4> kGlyphs{'|', '/', '-', '\\'};
  const auto quarters = now.time_since_epoch() / std::chrono::milliseconds(250);
  return kGlyphs[size_t(quarters) % kGlyphs.size()];
}

void check_host_display_change(ViewerApp& app) {
  if (!app.session) return;
  std::vector<HostMonitorKey> keys = monitor_keys(app.session->host_monitors->copy());
  if (keys == app.host_monitor_keys) return;
  if (!keys.empty() && !app.host_monitor_keys.empty()) {
    const auto changed = std::find_if(keys.begin(), keys.end(), [&](const HostMonitorKey& key) {
      return !contains(app.host_monitor_keys, key);
    });
    if (changed != keys.end()) {
      const auto [width, id, height] = *changed;
      std::string text = fmt::format(
          "HOST DISPLAY {} CHANGED TO {}x{} \u2014 reconnect if the picture looks wrong",
          uint32_t(id) + 1, width, height);
      log::info(log::kClientTarget, "session: the host display changed size", {{"notice", text}});
      app.notice = Notice{std::move(text), app.now()};
    }
  }
  app.host_monitor_keys = std::move(keys);
}

std::optional<SessionStatusView> session_status_view(const ViewerApp& app) {
  if (!app.session) return std::nullopt;
  const ConnectionStatus status = read_connection_status(*app.session);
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
  if (app.session) return read_error_slot(*app.session);
  return std::nullopt;
}

void refresh_window_title(ViewerApp& app, const std::optional<SessionStatusView>& status) {
  const TimePoint now = app.now();
  std::optional<std::string> shown;
  if (const auto suffix = session_title_suffix(app, status, now)) {
    shown = fmt::format("{}{}{}", app.title, kSeparator, *suffix);
  } else if (app.prefs.is_on(Pref::FpsInTitle)) {
    const double seconds = std::chrono::duration<double>(now - app.title_tick).count();
    const double fps = seconds > 0 ? double(app.title_presents) / seconds : 0.0;
    shown = fmt::format("{}{}{:.0f} fps", app.title, kSeparator, fps);
  }
  if (shown) {
    if (app.main_window) app.main_window->set_title(*shown);
    app.title_modified = true;
  } else if (app.title_modified) {
    if (app.main_window) app.main_window->set_title(app.title);
    app.title_modified = false;
  }
  app.title_presents = 0;
  app.title_tick = now;
}

}  // namespace tavren::client
