/*
 * Brings the viewer up when the window system is ready: it creates the main window and its
 * presenter, tells the session the size of the render target, starts the network, attaches the
 * menu and only then hands window and presenter to the app. The stored main window is also the
 * guard against doing this twice. Failing to get a window or presenter ends in a Panic, while a
 * missing menu bar is only logged.
 */
#include <fmt/format.h>

#include "client/panic_report.hpp"
#include "client/present/shared_gpu.hpp"
#include "client/present/surface_format.hpp"
#include "client/window/app/viewer_handlers.hpp"
#include "client/window/icon/window_icon.hpp"
#include "client/window/menu/viewer_menu.hpp"
#include "env/log.hpp"
#include "env/settings.hpp"

namespace tavren::client {
namespace {

// The size the host is asked for: the display's that holds the window, or the initial
// window size when the display's cannot be read or has a zero side. Whether 10-bit pictures
// can be shown is the presenter's GPU's answer.
void start_network(ViewerApp& app, const AppWindow& window, const Presenter& presenter) {
  // An empty starter means there is no network to start.
  StartNetwork starter = app.take_start_network();
  if (!starter) return;
  const DisplayRect display = window.current_display().value_or(DisplayRect{});
  // A display from 1920 to 4480 is 2560 wide. The default rectangle of an unreadable display gives
  // 0, and a reversed one is held at 0 before the cast to unsigned.
  const auto display_width = uint32_t(std::max(display.right - display.left, 0));
  const auto display_height = uint32_t(std::max(display.bottom - display.top, 0));
  // One zero side discards both, so a display's width is never paired with the initial height.
  const bool usable = display_width != 0 && display_height != 0;
  const uint32_t width = usable ? display_width : app.initial_width();
  const uint32_t height = usable ? display_height : app.initial_height();
  const PhysicalSize inner = window.inner_size();
  log::info(log::kClientTarget,
            "client: the render target is the WINDOW; the monitor is what MATCH THE DISPLAY "
            "would use",
            {{"window", size_text(inner.width, inner.height)},
             {"monitor", size_text(display_width, display_height)},
             {"scale_factor", window.scale_factor()},
             {"asking_host_for", size_text(width, height)}});
  // Without a shared GPU the answer is false.
  const bool ten_bit = presenter.shared_gpu() && presenter.shared_gpu()->p010_planes();
  starter(WindowStart{DisplaySize{width, height}, ten_bit});
}

void attach_menu(ViewerApp& app, WindowLibrary& loop, AppWindow& window) {
  ViewerMenu menu = build_viewer_menu(app.prefs());
  // Stored before the bar is attached, so the items are there for setting marks even if attaching
  // fails.
  app.menu_bar().set_items(std::move(menu.items));
  if (Status attached = loop.attach_menu_bar(window, menu.bar); !attached.ok()) {
    log::warn(log::kClientTarget, fmt::format("menu bar unavailable: {}", attached.error().full()));
    return;
  }
  app.menu_bar().attach(std::move(menu.bar), window.id());
}

}  // namespace

PresenterOptions viewer_presenter_options(const ViewerApp& app) {
  PresenterOptions options;
  // The lambda keeps this pointer and reads the mode at each call, so a changed preference is seen
  // without a new presenter. The preferences must therefore outlive the presenter.
  ViewerPrefs* prefs = &app.prefs();
  options.immediate_requested = [prefs] { return prefs->present_mode() == PresentMode::Immediate; };
  options.ten_bit_surface = ten_bit_surface_wanted(env::read_setting("TAVREN_SURFACE_10BIT"));
  return options;
}

void handle_resumed(ViewerApp& app, WindowLibrary& loop) {
  if (app.main_window()) return;
  auto window = loop.create_window(with_app_icon(
      WindowAttributes{app.title(), app.initial_width(), app.initial_height(), nullptr}));
  if (!window.ok()) throw Panic("window creation: " + window.error().full());
  // No GPU is passed in here; additional monitor windows are given the one this presenter holds.
  auto presenter = loop.create_presenter(**window, app.initial_width(), app.initial_height(),
                                         nullptr, viewer_presenter_options(app));
  if (!presenter.ok()) throw Panic("presenter creation: " + presenter.error().full());
  const PhysicalSize inner = (*window)->inner_size();
  if (app.session()) {
    app.session()->render_target.store(inner.width, inner.height);
    // A decoded picture ends the loop's rest, so that it is drawn in the next turn.
    app.session()->frame_map->set_listener(loop.waker());
  }
  start_network(app, **window, **presenter);
  attach_menu(app, loop, **window);
  // Comes last because it moves both out of the locals that the steps above still use.
  app.set_main_window(std::move(window).value(), std::move(presenter).value());
}

}  // namespace tavren::client
