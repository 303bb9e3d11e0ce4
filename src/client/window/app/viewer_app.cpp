/*
 * Builds the viewer's state by moving the setup's parts into members, while the preferences stay a
 * reference that must outlive it.
 */
#include "client/window/app/viewer_app.hpp"

namespace tavren::client {

// title_stats_ calls now() and reads session_, so clock_ and session_ must stay declared before
// it.
ViewerApp::ViewerApp(ViewerAppSetup setup, ViewerPrefs& prefs_cells,
                     client_settings::SettingsEnv settings, platform::MonotonicNow clock_now)
    : title_(std::move(setup.title)),
      initial_width_(setup.width),
      initial_height_(setup.height),
      session_(std::move(setup.session)),
      start_network_(std::move(setup.start_network)),
      demo_(std::move(setup.demo)),
      clipboard_(std::move(setup.clipboard)),
      prefs_(prefs_cells),
      setters_(prefs_cells, settings),
      clock_(std::move(clock_now)),
      title_stats_(now(), session_ ? session_->statistics : nullptr) {}

}  // namespace tavren::client
