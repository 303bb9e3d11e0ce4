#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/window/app/viewer_time.hpp"

namespace tavren::client {

// A one-line notice for the overlay, with the time it was set.
struct Notice {
  std::string text;
  TimePoint set_at;
};

// A host monitor as the notices compare layouts: width, id, height.
using HostMonitorKey = std::tuple<uint32_t, uint16_t, uint32_t>;

// What the overlay shows over the pictures: the help or the statistics in the main window,
// and in every window a notice while it is young, such as that of a host display that changed
// size since the layout last seen.
class ViewerOverlay {
 public:
  bool stats_visible() const { return stats_visible_; }
  void set_stats_visible(bool visible) { stats_visible_ = visible; }
  bool help_visible() const { return help_visible_; }
  void toggle_help() { help_visible_ = !help_visible_; }
  void set_stats_lines(std::vector<std::string> lines) { stats_lines_ = std::move(lines); }

  const std::optional<Notice>& notice() const { return notice_; }
  // The notice's text while it is young at `now`.
  std::optional<std::string> young_notice(TimePoint now) const;
  // The main window's lines: help or statistics, then the notice while it is young.
  std::vector<std::string> main_lines(TimePoint now) const;

  // Notes a host monitor that changed size in a notice; a first layout, a monitor gone or a
  // new order notes nothing.
  void follow_host_layout(std::vector<HostMonitorKey> keys, TimePoint now);

 private:
  bool stats_visible_ = false;
  bool help_visible_ = false;
  std::vector<std::string> stats_lines_;
  std::optional<Notice> notice_;
  std::vector<HostMonitorKey> host_monitor_keys_;
};

}  // namespace tavren::client
