#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/present/presenter.hpp"
#include "client/window/app/held_keys.hpp"
#include "client/window/app/present_tally.hpp"
#include "client/window/app/viewer_time.hpp"
#include "client/window/system/app_window.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::client {

// The window of one additional host monitor: what its handlers keep of it.
struct MonitorWindow {
  std::shared_ptr<AppWindow> window;
  std::unique_ptr<Presenter> presenter;
  uint16_t monitor_id = 0;
  bool focused = false;
  bool cursor_hidden = false;
  bool cursor_reapply = false;
  // The title carries more than its plain name: the session's status or a frame rate.
  bool title_modified = false;
  PresentTally presents;
  bool first_frame_logged = false;
  // The host shape set as this window's pointer.
  std::optional<uint64_t> applied_cursor;
  HeldKeys held_keys;
};

// The windows of the additional host monitors, and what the viewer remembers of the monitors
// without one: those the user closed, those past the most windows it opens, and those whose
// window could not be made.
class MonitorWindowSet {
 public:
  using Windows = std::vector<MonitorWindow>;

  Windows::iterator begin() { return windows_.begin(); }
  Windows::iterator end() { return windows_.end(); }
  Windows::const_iterator begin() const { return windows_.begin(); }
  Windows::const_iterator end() const { return windows_.end(); }
  size_t size() const { return windows_.size(); }
  bool empty() const { return windows_.empty(); }
  MonitorWindow& operator[](size_t index) { return windows_[index]; }

  MonitorWindow* find(WindowId window);
  const MonitorWindow* find(WindowId window) const;
  MonitorWindow* of_monitor(uint16_t monitor);
  bool has_window(uint16_t monitor) const;

  // A new window: the monitor's failure and its warning are forgotten.
  void add(MonitorWindow window);
  // The user closed it: the monitor stays without a window for this session.
  void close(WindowId window);
  bool closed_by_user(uint16_t monitor) const;
  const std::vector<uint16_t>& closed_monitors() const { return closed_; }
  // A monitor the host no longer lists takes its window with it; it is not closed for good.
  void close_unlisted(const std::vector<protocol::MonitorInfo>& layout);
  void clear() { windows_.clear(); }

  // Logged once per monitor until it gets a window.
  void warn_unshown(uint16_t monitor);
  // Logged when this monitor's failure is new or differs from the last; tried again at
  // `retry_at`.
  void note_failure(uint16_t monitor, std::string_view message, const std::string& error,
                    TimePoint retry_at);
  bool waiting_to_retry(uint16_t monitor, TimePoint now) const;

 private:
  // A monitor whose window could not be made: what went wrong, and when to try again.
  struct OpenFailure {
    std::string error;
    TimePoint retry_at;
  };

  Windows windows_;
  std::vector<uint16_t> closed_;
  std::vector<uint16_t> unshown_;
  std::map<uint16_t, OpenFailure> open_failures_;
};

}  // namespace tavren::client
