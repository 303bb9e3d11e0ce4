#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "client/input/pointer_history.hpp"
#include "client/window/system/app_window.hpp"

namespace tavren::client {

// Why the viewer's windows show the pointer they show; logged when it changes.
enum class CursorReason : uint8_t {
  Drawing,
  NothingFromHost,
  ShapeMissing,
  HostHidingIt,
  MenuHasIt,
};

// The times the viewer moved the real pointer, or would have, or swallowed the echo.
struct WarpStats {
  uint32_t fired = 0;
  uint32_t declined = 0;
  uint32_t swallowed = 0;
  float max_jump_px = 0;
  bool first_logged = false;  // the first warp is logged in full, once per process
};

// The system cursor's width, to which host shapes are scaled; not positive when the system
// cannot say.
using CursorWidthQuery = std::function<int32_t()>;
// This machine's answer: no system metric names a cursor size here.
int32_t system_cursor_width();

// What the main window's redraws keep of the host's pointer.
struct HostCursorView {
  std::optional<uint64_t> generation;
  // Host shape serial to the pointer made from it; at most 256, the largest serials kept.
  std::map<uint64_t, std::shared_ptr<const CustomCursor>> cache;
  std::chrono::steady_clock::time_point session_start;
  std::optional<uint64_t> applied;  // the main window's
  bool own_hidden = false;          // the host paints its pointer into the picture
  std::optional<CursorReason> reason;
  uint64_t transitions = 0;
  std::optional<std::pair<uint16_t, uint16_t>> last_host_position;
  PointerHistory history;
  WarpStats warps;
  CursorWidthQuery cursor_width = system_cursor_width;
};

}  // namespace tavren::client
