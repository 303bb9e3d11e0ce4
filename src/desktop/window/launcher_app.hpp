#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client_settings/settings.hpp"
#include "desktop/instance/instance_server.hpp"
#include "desktop/registration/ticket_handler.hpp"
#include "desktop/signin/account.hpp"
#include "desktop/trust/trust_view.hpp"
#include "desktop/viewer/launched_session.hpp"
#include "desktop/viewer/session_origin.hpp"
#include "desktop/window/desktops/list_cache.hpp"
#include "desktop/window/frame_pacing.hpp"
#include "desktop/window/launcher_notices.hpp"
#include "desktop/window/launcher_pages.hpp"
#include "desktop/window/style/fallback_fonts.hpp"
#include "desktop/window/window_library.hpp"
#include "desktop/window/window_texts.hpp"
#include "platform/clock.hpp"
#include "platform/shell_open.hpp"
#include "protocol/ticket/ticket_descriptor.hpp"

namespace tavren::desktop {

// What the window reaches outside itself for; tests put in their own.
struct LauncherServices {
  std::function<std::filesystem::path()> viewer_program;
  std::function<std::optional<std::filesystem::path>()> log_dir;
  // Where ticket links are written for the viewer (a private folder).
  std::function<std::optional<std::filesystem::path>()> ticket_folder;
  // Brings forward the top-level window of a process; false when it has none shown.
  std::function<bool(uint32_t pid)> raise_window;
  // Where DCV links go.
  platform::ShellOpener* shell = &platform::system_shell_opener();
  // This program's path, and the registry and desktop the ticket-handler registration uses.
  std::function<std::optional<std::filesystem::path>()> program_path;
  std::function<std::optional<RegistrationEnv>()> registration;
  const platform::Clock* clock = &platform::system_clock();
};

LauncherServices system_launcher_services();

// The window's copy of the client settings file. The window never edits it in place: each
// read of the file replaces it whole, and counts, so what is built from it can tell that it
// is out of date without comparing every entry. It also keeps the last failure to save the
// file, which the pages show.
class SettingsCopy : public client_settings::Settings {
 public:
  SettingsCopy() = default;
  SettingsCopy(const SettingsCopy&) = delete;
  SettingsCopy& operator=(const SettingsCopy&) = delete;
  SettingsCopy& operator=(client_settings::Settings read) {
    client_settings::Settings::operator=(std::move(read));
    ++generation_;
    return *this;
  }
  std::uint64_t generation() const { return generation_; }
  const std::optional<std::string>& save_failure() const { return save_failure_; }
  void set_save_failure(std::optional<std::string> failure) { save_failure_ = std::move(failure); }

 private:
  std::uint64_t generation_ = 0;
  std::optional<std::string> save_failure_;
};

// A viewer the window started, with the ticket file written for it, if any.
struct StartedViewer {
  LaunchedSession session;
  std::optional<std::filesystem::path> ticket_file;  // removed once the viewer ends
};

// The tickets of the ticket dialog, the command line and the hand-overs.
struct LauncherTickets {
  std::string path;  // the ticket dialog's path field
  std::optional<protocol::VeskDescriptor> last;
  std::optional<std::string> pending;  // from the command line, opened by the first frame
};

// What the desktops list shows beside the entries themselves.
struct DesktopsView {
  std::string filter_text;
  bool focus_filter = false;  // the filter field takes the focus on the next frame
  std::optional<std::string> chosen_deployment;
  // The rows as last built, while what they were built from stays the same.
  DesktopListCache rows;
};

// The window's own look: its mark and the faces of its texts.
struct WindowFaces {
  std::optional<TextureId> brand_mark;
  // The system's faces for the characters of the window's texts that its own fonts lack.
  style::FallbackFonts fonts;
  std::optional<NotedLists> noted_lists;  // the lists whose texts `fonts` has seen
};

// The launcher window's state, owned by the window's thread, in the parts the pages share:
// each handler takes the parts it reads.
struct LauncherApp {
  LauncherApp(InstanceServer server, signin::Account account, LauncherServices services)
      : server(std::move(server)), account(std::move(account)), services(std::move(services)) {}

  InstanceServer server;
  signin::Account account;
  LauncherServices services;
  trust::TrustView trust;
  SettingsCopy settings;
  std::vector<StartedViewer> launched;
  LauncherPages pages;
  LauncherTickets tickets;
  DesktopsView desktops;
  LauncherNotices notices;
  FramePacing pacing;
  WindowFaces faces;
};

// Milliseconds since 1970 by the app's clock; 0 before 1970.
std::uint64_t now_unix_ms(const LauncherApp& app);

// Reloads the settings copy after one of the window's writes, and keeps the write's
// failure in the copy.
void apply_settings_write(LauncherApp& app, const Status& written);

// The window's set-up, once the window exists, in its fixed order.
std::unique_ptr<LauncherApp> create_launcher_app(CreationContext& context, InstanceServer server,
                                                 std::optional<std::string> launch_argument,
                                                 LauncherServices services,
                                                 signin::Account account);

// One frame: the command-line ticket, the viewers, the hand-overs, the account, the repaint
// deadline, the keys, the panels and dialogs.
void update_launcher_frame(LauncherApp& app, WindowControl& window);

// The window runner's hooks over the app.
class LauncherWindowApp final : public WindowApp {
 public:
  explicit LauncherWindowApp(std::unique_ptr<LauncherApp> app) : app_(std::move(app)) {}
  void update(WindowControl& window) override { update_launcher_frame(*app_, window); }
  void on_exit() override;
  void rasterise_fonts(float zoom) override;
  bool fonts_outdated() const override { return app_->faces.fonts.outdated(); }
  LauncherApp& state() { return *app_; }

 private:
  std::unique_ptr<LauncherApp> app_;
  float zoom_ = 1.0f;
};

// The one-shot creator that owns the InstanceServer until the window exists.
class LauncherAppCreator final : public AppCreator {
 public:
  LauncherAppCreator(InstanceServer server, std::optional<std::string> launch_argument)
      : server_(std::move(server)), launch_argument_(std::move(launch_argument)) {}
  std::unique_ptr<WindowApp> create(CreationContext& context) override;

 private:
  std::optional<InstanceServer> server_;
  std::optional<std::string> launch_argument_;
};

}  // namespace tavren::desktop
