/*
 * Stores notices under their origin's debug text, so setting one replaces the last for that
 * origin.
 */
#include "desktop/window/launcher_notices.hpp"

#include <utility>

namespace tavren::desktop {

std::string notice_key(const SessionOrigin& origin) {
  return origin_debug_form(origin);
}

// The pointer is into the map and dangles once that notice is removed or the map cleared.
const Notice* LauncherNotices::find(const SessionOrigin& origin) const {
  const auto found = by_origin_.find(notice_key(origin));
  return found == by_origin_.end() ? nullptr : &found->second;
}

void LauncherNotices::set(const SessionOrigin& origin, Notice notice) {
  by_origin_[notice_key(origin)] = std::move(notice);
}

void LauncherNotices::remove(const SessionOrigin& origin) {
  by_origin_.erase(notice_key(origin));
}

}  // namespace tavren::desktop
