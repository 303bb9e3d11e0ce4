#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "client/input/pointer_stats.hpp"
#include "client/window/app/host_cursor_view.hpp"

namespace tavren::client {

// The pointer and the cursor: where the local pointer is over the main window, the warp
// whose echo is still to come, the host's pointer as the main window's redraws apply it, and
// the positions sent in this second, per monitor.
class ViewerPointer {
 public:
  using Point = std::pair<float, float>;

  const std::optional<Point>& position() const { return position_; }
  void moved_to(float x, float y) { position_ = Point{x, y}; }
  void left() { position_.reset(); }

  // The viewer moved the local pointer here itself: the next move here is its echo.
  void warped_to(float x, float y) { warp_echo_ = Point{x, y}; }
  // The first pointer move after a warp, when it lands within two pixels of the warp's
  // target, is the warp's echo: counted as swallowed, and true. The warp is forgotten
  // either way.
  bool swallow_warp_echo(float x, float y);

  HostCursorView& cursor() { return cursor_; }
  const HostCursorView& cursor() const { return cursor_; }

  PointerStats& stats_of(uint16_t monitor) { return stats_[monitor]; }
  const std::map<uint16_t, PointerStats>& stats() const { return stats_; }
  void clear_stats() { stats_.clear(); }

 private:
  std::optional<Point> position_;
  std::optional<Point> warp_echo_;
  HostCursorView cursor_;
  std::map<uint16_t, PointerStats> stats_;
};

}  // namespace tavren::client
