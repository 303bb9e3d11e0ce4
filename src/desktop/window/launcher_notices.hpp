#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "desktop/viewer/session_origin.hpp"

namespace tavren::desktop {

// A one-line message: a problem the user must act on (warning look), or a confirmation.
struct Notice {
  std::string text;
  bool problem = false;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// The key of an origin's notice ("Ticket", "Portal", "Connection(\"<id>\")").
std::string notice_key(const SessionOrigin& origin);

// The messages the window shows: one per origin of a session, and the About tab's last
// registration outcome.
class LauncherNotices {
 public:
  const Notice* find(const SessionOrigin& origin) const;
  void set(const SessionOrigin& origin, Notice notice);
  void remove(const SessionOrigin& origin);
  void clear() { by_origin_.clear(); }
  // Keyed by notice_key of the origin.
  const std::map<std::string, Notice>& all() const { return by_origin_; }

  const std::optional<Notice>& about() const { return about_; }
  void set_about(Notice notice) { about_ = std::move(notice); }

 private:
  std::map<std::string, Notice> by_origin_;
  std::optional<Notice> about_;
};

}  // namespace tavren::desktop
