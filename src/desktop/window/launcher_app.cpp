/*
 * Builds the launcher's state when its window is created, keeps its settings copy in step with the
 * file, and cleans up at close. LauncherAppCreator::create passes the server and the launch
 * argument to create_launcher_app, which prepares fonts and style before it builds the app and
 * fills in settings, pending ticket and brand mark. The services are plain functions, so the same
 * set-up runs with others in their place.
 */
#include "desktop/window/launcher_app.hpp"

#include <cmath>

#include <fmt/format.h>

#include "client_settings/settings_file.hpp"
#include "desktop/registration/system_projection.hpp"
#include "desktop/viewer/find_session_client.hpp"
#include "desktop/window/launcher_window_options.hpp"
#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/native/window_style.hpp"
#include "desktop/window/tickets/raise_session_window.hpp"
#include "desktop/window/tickets/viewer_ticket_files.hpp"
#include "env/log.hpp"
#include "env/session_log.hpp"
#include "platform/executable.hpp"
#include "platform/folders.hpp"
#include "platform/registry.hpp"

namespace tavren::desktop {
namespace {

// No system setting for reduced motion is read on this platform: the query's failure
// path, motion on.
bool query_reduce_motion() {
  return false;
}

std::optional<TextureId> load_brand_mark(CreationContext& context) {
  const std::optional<WindowIcon> icon = load_window_icon();
  if (!icon) return std::nullopt;
  return context.upload_texture(*icon);
}

std::string path_field(const std::optional<std::filesystem::path>& path) {
  return path ? path->string() : std::string("unknown");
}

}  // namespace

LauncherServices system_launcher_services() {
  LauncherServices services;
  services.viewer_program = [] { return find_session_client(); };
  services.log_dir = [] { return env::default_log_dir(); };
  services.ticket_folder = []() -> std::optional<std::filesystem::path> {
    const auto local = platform::local_app_data_dir();
    // Without a local data folder there is no ticket folder, and the sweep at start is skipped.
    if (!local) return std::nullopt;
    return *local / "tavren" / "tickets";
  };
  services.raise_window = raise_session_window;
  services.program_path = [] { return platform::executable_path(); };
  services.registration = []() -> std::optional<RegistrationEnv> {
    return RegistrationEnv{platform::user_registry(), system_handler_projection()};
  };
  return services;
}

std::uint64_t now_unix_ms(const LauncherApp& app) {
  return platform::unix_millis(app.services.clock->wall_now());
}

void apply_settings_write(LauncherApp& app, const Status& written) {
  // Read again even after a failed write, so the pages show what the file holds and not what was
  // asked for. The assignment leaves the kept failure alone, which is why both outcomes set it
  // below.
  app.settings = client_settings::load_client_settings();
  // The current frame may already have drawn the old values.
  app.pacing.redraw();
  if (written.ok()) {
    // One successful write clears the failure of an earlier one.
    app.settings.set_save_failure(std::nullopt);
    return;
  }
  log::warn(log::kAppTarget, "the client settings file could not be saved",
            {{"error", written.error().full()}});
  const auto path = client_settings::client_settings_path();
  app.settings.set_save_failure(fmt::format(
      "Could not save to {}: {}", path ? path->string() : std::string("the settings file"),
      written.error().full()));
}

std::unique_ptr<LauncherApp> create_launcher_app(CreationContext& context, InstanceServer server,
                                                 std::optional<std::string> launch_argument,
                                                 LauncherServices services,
                                                 signin::Account account) {
  // Has to come before the server is moved into the app below.
  server.repaint_target()->store(context.ui_context());
  style::install_fonts(ImGui::GetIO());
  const bool reduce_motion = query_reduce_motion();
  style::apply_window_style(reduce_motion);
  log::info(log::kAppTarget, "desktop view ready",
            {{"reduce_motion", reduce_motion},
             {"settings", path_field(client_settings::client_settings_path())},
             {"logs", path_field(env::default_log_dir())}});
  auto app =
      std::make_unique<LauncherApp>(std::move(server), std::move(account), std::move(services));
  // The keeper wakes the window after each renewal.
  const std::shared_ptr<UiContext> ui = context.ui_context();
  // The callback shares ownership of the context, so it can still be called safely late in the
  // window's life.
  app->account.wake = std::make_shared<const std::function<void()>>([ui] {
    if (ui) ui->request_repaint();
  });
  // The service may be unset, and calling an empty std::function throws.
  if (const auto folder =
          app->services.ticket_folder ? app->services.ticket_folder() : std::nullopt) {
    sweep_stale_ticket_files(*folder, std::filesystem::file_time_type::clock::now(),
                             kStaleTicketFileAge);
  }
  app->settings = client_settings::load_client_settings();
  app->tickets.pending = std::move(launch_argument);
  app->faces.brand_mark = load_brand_mark(context);
  return app;
}

void LauncherWindowApp::on_exit() {
  // The launched viewers' ticket files are dealt with first, then the account is signed out.
  remove_ticket_files_at_close(app_->launched, kTicketReadWaitAtClose);
  signin::sign_out_on_close(app_->account);
}

void LauncherWindowApp::rasterise_fonts(float zoom) {
  // Installs on each call, even at an unchanged zoom, because fonts can also become outdated for
  // other reasons. Only the log line depends on a change: a first call at 1.0 matches the starting
  // value and logs nothing, while 1.25 logs 125 percent.
  app_->faces.fonts.install(ImGui::GetIO(), zoom);
  if (zoom == zoom_) return;
  zoom_ = zoom;
  log::info(log::kAppTarget, "the window's zoom changed",
            {{"percent", std::uint64_t(std::lround(zoom * 100.0f))}});
}

std::unique_ptr<WindowApp> LauncherAppCreator::create(CreationContext& context) {
  // Works once: the server leaves the optional here, and a second call would have none to move.
  InstanceServer server = std::move(*server_);
  server_.reset();
  return std::make_unique<LauncherWindowApp>(
      create_launcher_app(context, std::move(server), std::move(launch_argument_),
                          system_launcher_services(), signin::create_account()));
}

}  // namespace tavren::desktop
