#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "client/window/app/viewer_app.hpp"
#include "client/window/system/window_library.hpp"

namespace tavren::client {

// The variant's name as the log writes it: "Drawing", "ShapeMissing", ...
std::string_view cursor_reason_name(CursorReason reason);

// The host cursor step of every main-window redraw: the shapes turned into pointers, the
// pointer each viewer window shows, and the warp to a host position nothing we sent explains.
void apply_host_cursor(ViewerApp& app, WindowLibrary& loop);

// Counts a warp from `local` (unknown when the pointer's place is not known) to the target;
// the first of the process is logged in full.
void record_pointer_warp(WarpStats& stats, std::optional<std::pair<float, float>> local,
                         float target_x, float target_y, uint16_t host_x, uint16_t host_y);

}  // namespace tavren::client
