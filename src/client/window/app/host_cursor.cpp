/*
 * Shows the host's pointer in the viewer's windows and lets the local pointer follow it.
 * apply_host_cursor takes the session's new shapes and pointer state, stops there if the host
 * paints the pointer into the video, and otherwise turns the shapes into system cursors, warps the
 * local pointer where needed and sets or restores each window's cursor. What is kept between calls
 * lives in the HostCursorView of app.pointer(), with one applied serial beside it per monitor
 * window. The generation check has to come before the caching, because it empties the cache that
 * the new shapes go into.
 */
#include "client/window/app/host_cursor.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "client/session/host_cursor_state.hpp"
#include "env/log.hpp"
#include "media/cursor_scaling.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxCachedCursors = 256;
// Used when the width query is empty or answers zero or less; system_cursor_width also answers
// with it.
constexpr int32_t kFallbackCursorWidth = 32;
// How long a new session may stay silent about its pointer before that is worth a line.
constexpr auto kNothingFromHostGrace = 5s;

struct ReasonText {
  log::Level level;
  std::string_view message;
};

// A missing shape is the one warning here. The empty text after the switch is reached only by a
// value outside the enum.
ReasonText reason_text(CursorReason reason) {
  switch (reason) {
    case CursorReason::Drawing:
      return {log::Level::Info,
              "cursor: drawing the HOST's pointer at this machine's own position"};
    case CursorReason::NothingFromHost:
      return {log::Level::Info,
              "cursor: the host has not sent one, so this window keeps its own OS pointer"};
    case CursorReason::ShapeMissing:
      return {log::Level::Warn,
              "cursor: the host named a shape whose bitmap never arrived; drawing nothing"};
    case CursorReason::HostHidingIt:
      return {log::Level::Debug, "cursor: the host is hiding its pointer"};
    case CursorReason::MenuHasIt:
      return {log::Level::Debug, "cursor: the menu has the pointer"};
  }
  return {log::Level::Debug, ""};
}

// Rounded to whole pixels: 12.6 and 7.2 give "13,7".
std::string point_text(std::optional<std::pair<float, float>> point) {
  if (!point) return "unknown";
  return fmt::format("{:.0f},{:.0f}", point->first, point->second);
}

// Embedded: the host paints its pointer into the picture, so the window shows none of its
// own. Whether the rest of the step goes on.
bool follow_painted_pointer(ViewerApp& app, bool embedded) {
  HostCursorView& view = app.pointer().cursor();
  if (embedded) {
    if (!view.own_hidden) {
      view.own_hidden = true;
      log::info(log::kClientTarget,
                "cursor: the host paints its pointer into the frame; hiding this window's own so "
                "there is only one");
    }
    // Repeated on every call while the host paints, unlike the log line, which own_hidden holds to
    // one per change.
    app.main_window()->set_cursor_visible(false);
    return false;
  }
  if (view.own_hidden) {
    view.own_hidden = false;
    app.main_window()->set_cursor_visible(true);
    log::info(log::kClientTarget,
              "cursor: the host stopped painting its pointer; this window draws again");
  }
  return true;
}

// A new session attempt: its serials name other shapes.
void follow_generation(ViewerApp& app, uint64_t generation) {
  HostCursorView& view = app.pointer().cursor();
  // The stored generation starts empty, so the first call resets as well and sets the start of the
  // grace period.
  if (view.generation == generation) return;
  view.generation = generation;
  view.reason.reset();
  view.session_start = app.now();
  view.cache.clear();
  // Were this kept, a new shape with the serial last applied would pass for the old one and never
  // be set.
  view.applied.reset();
  for (MonitorWindow& window : app.monitors())
    window.applied_cursor.reset();
}

// The sign is tested before the cast, since a width of -1 would turn into 4294967295.
uint32_t cursor_size(const HostCursorView& view) {
  const int32_t width = view.cursor_width ? view.cursor_width() : 0;
  return uint32_t(width > 0 ? width : kFallbackCursorWidth);
}

void cache_shape(ViewerApp& app, WindowLibrary& loop, uint64_t serial,
                 const media::CursorImage& image, uint32_t size) {
  // Sizes in 64 bits: width × height × 4 overflows 32 bits for the largest sides.
  const uint64_t bytes = uint64_t{image.width} * image.height * 4;
  // Empty images and those whose data does not fit their sides are dropped without a log line;
  // 32x32 needs exactly 4096 bytes.
  if (bytes == 0 || image.rgba.size() != bytes) return;
  const media::CursorImage scaled = media::scale_cursor_image(image, size);
  auto cursor = loop.create_cursor(scaled);
  // Nothing new is stored for a refused shape. If its serial has no older entry, draw_host_shape
  // reports it missing and leaves the windows' present cursors set.
  if (!cursor.ok()) {
    log::warn(log::kClientTarget, "cursor: the OS refused this shape; keeping the previous one",
              {{"serial", serial},
               {"width", scaled.width},
               {"height", scaled.height},
               {"error", cursor.error().full()}});
    return;
  }
  // Empty only before the first shape that works in a generation, as eviction never takes the last
  // entry, so this is logged at most once per generation.
  if (app.pointer().cursor().cache.empty()) {
    log::info(log::kClientTarget,
              "cursor: rescaling the host's bitmap to this machine's cursor size",
              {{"from", fmt::format("{}x{}", image.width, image.height)},
               {"to", size},
               {"scale_factor", app.main_window()->scale_factor()}});
  }
  app.pointer().cursor().cache[serial] = std::move(cursor).value();
}

void cache_shapes(ViewerApp& app, WindowLibrary& loop, const CursorShapes& taken) {
  const uint32_t size = cursor_size(app.pointer().cursor());
  for (const auto& [serial, image] : taken.shapes)
    cache_shape(app, loop, serial, image, size);
  // The map is ordered by serial, so begin() is the smallest: with 258 entries the two smallest
  // go. Trimming waits until the whole batch is in.
  while (app.pointer().cursor().cache.size() > kMaxCachedCursors)
    app.pointer().cursor().cache.erase(app.pointer().cursor().cache.begin());
}

void warp_to_host_position(ViewerApp& app, uint16_t x, uint16_t y) {
  const WindowPoint target = app.presenter()->host_pointer_to_window(HostPoint{x, y});
  // Recorded before the warp, because the jump is measured from position(), which must still be
  // the place the pointer leaves.
  record_pointer_warp(app.pointer().cursor().warps, app.pointer().position(), target.x, target.y, x,
                      y);
  (void)app.main_window()->warp_pointer(target.x, target.y);
  app.pointer().warped_to(target.x, target.y);
}

// A host position nothing we sent explains: the host moved its pointer, and ours follows.
void follow_host_position(ViewerApp& app, const HostPointer& pointer) {
  HostCursorView& view = app.pointer().cursor();
  const std::pair position{pointer.x, pointer.y};
  const bool changed = view.last_host_position != position;
  // Stored ahead of all the returns below, so each new position is judged once: one that was
  // explained or declined is not tried again at the next redraw while the host stays there.
  view.last_host_position = position;
  // With monitor windows open the pointer is not warped, and such a move does not count as
  // declined either.
  if (!changed || !app.monitors().empty()) return;
  if (view.history.explain(app.now(), pointer.x, pointer.y)) return;
  // A warp needs a known local position and the focus on the main window; lacking either it is
  // counted as declined. With both but no presenter, nothing is warped or counted.
  if (app.pointer().position() && app.focus().main_focused()) {
    if (app.presenter()) warp_to_host_position(app, pointer.x, pointer.y);
  } else {
    ++view.warps.declined;
  }
}

// Each window's last serial is remembered, so set_cursor runs only where the shape differs; an
// empty serial differs from any. A serial not in the cache changes no window.
CursorReason draw_host_shape(ViewerApp& app, uint64_t serial) {
  const auto found = app.pointer().cursor().cache.find(serial);
  if (found == app.pointer().cursor().cache.end()) return CursorReason::ShapeMissing;
  if (app.pointer().cursor().applied != serial) {
    app.main_window()->set_cursor(found->second);
    app.pointer().cursor().applied = serial;
  }
  for (MonitorWindow& window : app.monitors()) {
    if (window.applied_cursor == serial) continue;
    window.window->set_cursor(found->second);
    window.applied_cursor = serial;
  }
  return CursorReason::Drawing;
}

// Touches only windows that carry a host shape. Forgetting the serial makes draw_host_shape set
// the cursor again later, even for the same shape.
void restore_system_pointers(ViewerApp& app) {
  if (app.pointer().cursor().applied) {
    app.main_window()->set_cursor(nullptr);
    app.pointer().cursor().applied.reset();
  }
  for (MonitorWindow& window : app.monitors()) {
    if (!window.applied_cursor) continue;
    window.window->set_cursor(nullptr);
    window.applied_cursor.reset();
  }
}

std::optional<CursorReason> reason_for_no_shape(const ViewerApp& app, CursorVisibility visible) {
  switch (visible) {
    case CursorVisibility::Unknown:
      // For the first 5 seconds of a generation the answer is empty, and the caller then leaves
      // the recorded reason as it was.
      if (app.now() - app.pointer().cursor().session_start >= kNothingFromHostGrace) {
        return CursorReason::NothingFromHost;
      }
      return std::nullopt;
    case CursorVisibility::Shown:
      // The caller asks about a shown pointer only when the flyout has it; otherwise it draws the
      // shape.
      return CursorReason::MenuHasIt;
    case CursorVisibility::Hidden:
      return CursorReason::HostHidingIt;
  }
  return std::nullopt;
}

void note_reason(HostCursorView& view, CursorReason reason) {
  // Redraws keep arriving with the same reason, so only a change is counted and logged.
  if (view.reason == reason) return;
  const std::optional<CursorReason> from = view.reason;
  ++view.transitions;
  view.reason = reason;
  const ReasonText text = reason_text(reason);
  if (reason == CursorReason::Drawing) {
    // The change to drawing also names what came before: "None" at the start of a generation, or
    // for example "Some(MenuHasIt)".
    const std::string previous =
        from ? fmt::format("Some({})", cursor_reason_name(*from)) : std::string("None");
    log::emit(text.level, log::kClientTarget, std::string(text.message),
              {{"from", previous}, {"transitions", view.transitions}});
    return;
  }
  log::emit(text.level, log::kClientTarget, std::string(text.message));
}

}  // namespace

int32_t system_cursor_width() {
  return kFallbackCursorWidth;
}

std::string_view cursor_reason_name(CursorReason reason) {
  switch (reason) {
    case CursorReason::Drawing:
      return "Drawing";
    case CursorReason::NothingFromHost:
      return "NothingFromHost";
    case CursorReason::ShapeMissing:
      return "ShapeMissing";
    case CursorReason::HostHidingIt:
      return "HostHidingIt";
    case CursorReason::MenuHasIt:
      return "MenuHasIt";
  }
  return "";
}

void apply_host_cursor(ViewerApp& app, WindowLibrary& loop) {
  // Without a session there is no pointer state to read, and the helpers below use the main window
  // unchecked.
  if (!app.session() || !app.main_window()) return;
  HostCursorState& state = *app.session()->host_cursor;
  const CursorShapes taken = state.take_shapes();
  const HostPointer pointer = state.pointer();
  if (!follow_painted_pointer(app, state.embedded())) return;
  follow_generation(app, taken.generation);
  cache_shapes(app, loop, taken);
  // Until the host has told whether its pointer shows, its coordinates are neither followed nor
  // remembered.
  if (pointer.visible != CursorVisibility::Unknown) follow_host_position(app, pointer);

  std::optional<CursorReason> reason;
  // The menu needs the system pointer while it has it, so the host's shape gives way even when the
  // host shows one.
  if (pointer.visible == CursorVisibility::Shown && !app.flyout().has_pointer()) {
    reason = draw_host_shape(app, pointer.serial);
  } else {
    restore_system_pointers(app);
    reason = reason_for_no_shape(app, pointer.visible);
  }
  if (reason) note_reason(app.pointer().cursor(), *reason);
}

void record_pointer_warp(WarpStats& stats, std::optional<std::pair<float, float>> local,
                         float target_x, float target_y, uint16_t host_x, uint16_t host_y) {
  ++stats.fired;
  // An unknown starting place counts as no jump. From 100,100 to 103,104 the jump is 5 pixels.
  const float jump = local ? std::hypot(target_x - local->first, target_y - local->second) : 0.0f;
  // A jump that is not a number still counts as fired but leaves the maximum alone.
  if (!std::isnan(jump)) stats.max_jump_px = std::max(stats.max_jump_px, jump);
  if (stats.first_logged) return;
  stats.first_logged = true;
  const std::string blanks(18, ' ');
  log::info(log::kClientTarget,
            fmt::format("cursor: the client MOVED this machine's real pointer, because the host "
                        "reported{}one nothing we sent explains. The first is logged in full; the "
                        "rest are counted{}on the per-second warp line",
                        blanks, blanks),
            {{"from", point_text(local)},
             {"to", point_text(std::pair{target_x, target_y})},
             {"host_normalized", fmt::format("{},{}", host_x, host_y)},
             {"jump_px", fmt::format("{:.1f}", jump)}});
}

}  // namespace tavren::client
