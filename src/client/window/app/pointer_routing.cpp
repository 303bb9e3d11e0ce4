/*
 * Turns pointer events of the viewer's windows into input events for the host. route_pointer_event
 * sorts them by type, and moves also by window: the main window's count as monitor 0, the others
 * carry the id of their own monitor. Both kinds of move go through send_position, which maps the
 * point with the presenter of the window it came from, since each window draws its video in its
 * own rectangle.
 */
#include "client/window/app/pointer_routing.hpp"

#include <cmath>

#include "client/input/pointer_input.hpp"
#include "client/input/pointer_stats.hpp"
#include "client/window/app/host_cursor.hpp"
#include "client/window/app/session_access.hpp"
#include "protocol/overloaded.hpp"

namespace tavren::client {
namespace {

// Sends the position and notes it in the monitor's statistics; the host position sent.
HostPoint send_position(ViewerApp& app, const Presenter& presenter, double x, double y,
                        uint16_t monitor) {
  const HostPoint host = presenter.window_to_host_pointer(x, y);
  PointerStats& stats = app.pointer().stats_of(monitor);
  // Both the host position and the window position are recorded, so the statistics can relate one
  // to the other.
  record_pointer_sample(stats, host.x, host.y, x, y);
  record_video_rect(stats, presenter.video_rect());
  send_input_event(app,
                   protocol::InputEvent{protocol::input::PointerMove{host.x, host.y, monitor}});
  return host;
}

void main_pointer_moved(ViewerApp& app, double x, double y) {
  // Noted before the checks below, so the last local position stays current even when nothing is
  // sent.
  app.pointer().moved_to(float(x), float(y));
  if (!app.presenter()) return;
  // The one move the system reports after the viewer moved the pointer itself.
  if (app.pointer().swallow_warp_echo(float(x), float(y))) return;
  const HostPoint sent = send_position(app, *app.presenter(), x, y, 0);
  // Only moves of the main window that were sent enter the cursor's history, in host coordinates.
  app.pointer().cursor().history.push(app.now(), sent.x, sent.y);
}

void monitor_pointer_moved(ViewerApp& app, WindowId window, double x, double y) {
  for (const MonitorWindow& monitor : app.monitors()) {
    // An id that matches no window in the set falls through the loop and the move is dropped.
    if (monitor.window->id() != window) continue;
    if (monitor.presenter) (void)send_position(app, *monitor.presenter, x, y, monitor.monitor_id);
    return;
  }
}

}  // namespace

void route_pointer_event(ViewerApp& app, WindowId window, const WindowEvent& event) {
  if (!app.main_window()) return;
  const bool main = window == app.main_window()->id();
  std::visit(protocol::Overloaded{
                 [&](const window_event::PointerMoved& e) {
                   if (main) {
                     main_pointer_moved(app, e.x, e.y);
                   } else {
                     monitor_pointer_moved(app, window, e.x, e.y);
                   }
                 },
                 [&](const window_event::Wheel& e) {
                   // Wheel steps and buttons carry no monitor id, so they are sent alike from any
                   // window.
                   send_input_event(
                       app, protocol::InputEvent{e.in_pixels
                                                     ? wheel_from_pixels(e.dx, e.dy)
                                                     : wheel_from_lines(float(e.dx), float(e.dy))});
                 },
                 [&](const window_event::Button& e) {
                   send_input_event(app, protocol::InputEvent{protocol::input::Button{
                                             mouse_button_for(e.button), e.pressed}});
                 },
                 [](const auto&) {},
             },
             event);
}

}  // namespace tavren::client
