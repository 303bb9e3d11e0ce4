#include "client/window/app/viewer_app.hpp"

namespace tavren::client {

ViewerApp::ViewerApp(ViewerAppSetup setup, ViewerPrefs& prefs_cells,
                     client_settings::SettingsEnv settings, platform::MonotonicNow clock_now)
    : title(std::move(setup.title)),
      initial_width(setup.width),
      initial_height(setup.height),
      session(std::move(setup.session)),
      start_network(std::move(setup.start_network)),
      demo(std::move(setup.demo)),
      clipboard(std::move(setup.clipboard)),
      prefs(prefs_cells),
      setters(prefs_cells, settings),
      clock(std::move(clock_now)),
      title_stats_(now(), session ? session->statistics : nullptr) {}

}  // namespace tavren::client
