/*
 * Keeps the windows of the additional host monitors and remembers why other monitors have none.
 * Windows are found by window id or by monitor id with a plain search through a vector, so a
 * pointer from a lookup must not be kept across an add or a removal. The closed, unshown and
 * failed records are kept by monitor id, apart from the windows, and outlive them. They let a
 * caller ask before opening a window and keep repeated log lines down.
 */
#include "client/window/app/monitor_window_set.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "env/log.hpp"

namespace tavren::client {
namespace {

bool holds_monitor(const std::vector<uint16_t>& ids, uint16_t monitor) {
  return std::find(ids.begin(), ids.end(), monitor) != ids.end();
}

bool in_layout(const std::vector<protocol::MonitorInfo>& layout, uint16_t monitor) {
  return std::any_of(layout.begin(), layout.end(),
                     [&](const protocol::MonitorInfo& m) { return m.monitor_id == monitor; });
}

}  // namespace

MonitorWindow* MonitorWindowSet::find(WindowId window) {
  for (MonitorWindow& monitor : windows_) {
    // The window pointer is used unchecked, so an entry must have its window before it is added.
    if (monitor.window->id() == window) return &monitor;
  }
  return nullptr;
}

const MonitorWindow* MonitorWindowSet::find(WindowId window) const {
  // Shares the search above; the set is not changed, and the result is const again for the caller.
  return const_cast<MonitorWindowSet&>(*this).find(window);
}

MonitorWindow* MonitorWindowSet::of_monitor(uint16_t monitor) {
  for (MonitorWindow& window : windows_) {
    if (window.monitor_id == monitor) return &window;
  }
  return nullptr;
}

bool MonitorWindowSet::has_window(uint16_t monitor) const {
  return std::any_of(windows_.begin(), windows_.end(),
                     [&](const MonitorWindow& w) { return w.monitor_id == monitor; });
}

void MonitorWindowSet::add(MonitorWindow window) {
  // Clearing both records means that a later failure or warning for this monitor is logged afresh.
  // The list of closed monitors is left alone.
  open_failures_.erase(window.monitor_id);
  std::erase(unshown_, window.monitor_id);
  windows_.push_back(std::move(window));
}

void MonitorWindowSet::close(WindowId window) {
  const auto found = std::find_if(windows_.begin(), windows_.end(),
                                  [&](const MonitorWindow& w) { return w.window->id() == window; });
  if (found == windows_.end()) return;
  // Copied before the erase, which makes `found` invalid.
  const uint16_t monitor = found->monitor_id;
  log::info(log::kClientTarget,
            fmt::format("session: closing the window for an additional monitor; it stays closed "
                        "for{}this session, and the host keeps sending it until the next connect",
                        std::string(22, ' ')),
            {{"monitor", monitor}});
  windows_.erase(found);
  closed_.push_back(monitor);
}

bool MonitorWindowSet::closed_by_user(uint16_t monitor) const {
  return holds_monitor(closed_, monitor);
}

void MonitorWindowSet::close_unlisted(const std::vector<protocol::MonitorInfo>& layout) {
  // An empty layout closes nothing; otherwise it would count every monitor as gone.
  if (layout.empty()) return;
  std::erase_if(windows_, [&](const MonitorWindow& window) {
    // Windows removed here are not added to `closed_`, so closed_by_user does not start to hold
    // for a monitor that may be listed again.
    if (in_layout(layout, window.monitor_id)) return false;
    log::info(log::kClientTarget,
              "session: closing the window of a monitor the host no longer lists",
              {{"monitor", window.monitor_id}});
    return true;
  });
}

void MonitorWindowSet::warn_unshown(uint16_t monitor) {
  // The id stays on the list until add() removes it, which limits the warning to one. The count
  // logged below is one more than the set's size, for the main window.
  if (holds_monitor(unshown_, monitor)) return;
  unshown_.push_back(monitor);
  log::warn(log::kClientTarget,
            "session: the host is streaming more screens than this client will open windows "
            "for; the rest are decoded and not shown",
            {{"monitor", monitor}, {"showing", windows_.size() + 1}});
}

void MonitorWindowSet::note_failure(uint16_t monitor, std::string_view message,
                                    const std::string& error, TimePoint retry_at) {
  auto [entry, added] = open_failures_.try_emplace(monitor);
  // Set before the early return, so a repeated error still moves the next try forward although it
  // is not logged.
  entry->second.retry_at = retry_at;
  if (!added && entry->second.error == error) return;
  entry->second.error = error;
  log::error(log::kClientTarget, message, {{"monitor", monitor}, {"error", error}});
}

bool MonitorWindowSet::waiting_to_retry(uint16_t monitor, TimePoint now) const {
  const auto failed = open_failures_.find(monitor);
  // The wait ends at `retry_at` itself. The entry stays after that, so the same error on the next
  // try remains quiet.
  return failed != open_failures_.end() && now < failed->second.retry_at;
}

}  // namespace tavren::client
