/*
 * Picks the text lines shown over the pictures and raises a notice when the host's monitor layout
 * changes. follow_host_layout compares a new layout with the stored one and may set the notice,
 * which young_notice and main_lines then check against the caller's time. An expired notice stays
 * stored and is just no longer returned.
 */
#include "client/window/app/viewer_overlay.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "client/input/key_mapping.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

constexpr auto kNoticeLife = std::chrono::seconds(12);

bool has_key(const std::vector<HostMonitorKey>& keys, const HostMonitorKey& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

std::optional<std::string> ViewerOverlay::young_notice(TimePoint now) const {
  // A notice aged exactly 12 seconds has already expired.
  if (!notice_ || now - notice_->set_at >= kNoticeLife) return std::nullopt;
  return notice_->text;
}

std::vector<std::string> ViewerOverlay::main_lines(TimePoint now) const {
  std::vector<std::string> lines;
  // Help hides the statistics when both are on.
  if (help_visible_) {
    lines = shortcut_help_lines();
  } else if (stats_visible_) {
    lines = stats_lines_;
  }
  if (auto text = young_notice(now)) lines.push_back(std::move(*text));
  return lines;
}

void ViewerOverlay::follow_host_layout(std::vector<HostMonitorKey> keys, TimePoint now) {
  if (keys == host_monitor_keys_) return;
  if (!keys.empty() && !host_monitor_keys_.empty()) {
    const auto changed = std::find_if(keys.begin(), keys.end(), [&](const HostMonitorKey& key) {
      return !has_key(host_monitor_keys_, key);
    });
    if (changed != keys.end()) {
      const auto [width, id, height] = *changed;
      // The id is shown counted from 1, so id 0 reads as display 1.
      std::string text = fmt::format(
          "HOST DISPLAY {} CHANGED TO {}x{} \u2014 reconnect if the picture looks wrong",
          uint32_t(id) + 1, width, height);
      log::info(log::kClientTarget, "session: the host display changed size", {{"notice", text}});
      notice_ = Notice{std::move(text), now};
    }
  }
  // An empty layout is stored too, so the one after it counts as a first layout and raises no
  // notice.
  host_monitor_keys_ = std::move(keys);
}

}  // namespace tavren::client
