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
#include "desktop/window/style/fallback_fonts.hpp"
#include "desktop/window/window_library.hpp"
#include "desktop/window/window_texts.hpp"
#include "platform/clock.hpp"
#include "platform/shell_open.hpp"
#include "protocol/ticket/ticket_descriptor.hpp"

namespace tavren::desktop {

// A one-line message: a problem the user must act on (warning look), or a confirmation.
struct Notice {
  std::string text;
  bool problem = false;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// The pages of the central panel.
struct ListPage {};
// The connection editor: a copy of one entry, written only by Save or Remove.
struct EditorPage {
  client_settings::Connection connection;  // an empty id: never saved
  std::string portal_text;                 // the Portal field, without "https://"
  std::optional<std::string> error;        // the form's message
  bool confirm_remove = false;             // the removal question is showing
  bool focus_name = true;                  // the name field takes the focus when first drawn
};
using ConnectionEditor = EditorPage;
struct SettingsPage {
  int tab = 0;  // Display
};
using LauncherView = std::variant<ListPage, EditorPage, SettingsPage>;

// The "Connect to a server" dialog's state.
struct ConnectDialog {
  std::string address;
  std::optional<std::string> error;
};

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
// is out of date without comparing every entry.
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

 private:
  std::uint64_t generation_ = 0;
};

// A viewer the window started, with the ticket file written for it, if any.
struct StartedViewer {
  LaunchedSession session;
  std::optional<std::filesystem::path> ticket_file;  // removed once the viewer ends
};

// The launcher window's whole state, owned by the window's thread.
struct LauncherApp {
  LauncherApp(InstanceServer server, signin::Account account, LauncherServices services)
      : server(std::move(server)), account(std::move(account)), services(std::move(services)) {}

  std::optional<TextureId> brand_mark;
  InstanceServer server;
  signin::Account account;
  std::string filter_text;
  std::vector<StartedViewer> launched;
  std::string ticket_path;
  SettingsCopy settings;
  std::optional<std::string> status;  // the last failure to save the settings file
  std::optional<std::string> chosen_deployment;
  std::optional<ConnectDialog> connect_dialog;
  std::optional<protocol::VeskDescriptor> last_ticket;
  std::optional<std::string> pending_ticket;
  LauncherView view = ListPage{};
  std::map<std::string, Notice> notices;  // keyed by notice_key of the origin
  bool ticket_dialog_open = false;
  bool shortcuts_open = false;
  bool popup_was_open = false;  // a dialog or a menu was open when the last frame ended
  bool focus_filter = false;
  std::optional<Notice> about_notice;  // the last registration button's outcome
  // Set when the state changed after this frame drew it: the next frame comes at once.
  bool redraw = false;
  int layout_unsettled = 0;  // frames in a row drawn again for the page's height to settle
  std::optional<std::chrono::milliseconds> repaint_within;  // a page waits for work

  trust::TrustView trust;
  LauncherServices services;
  // The system's faces for the characters of the window's texts that its own fonts lack.
  style::FallbackFonts fonts;
  std::optional<NotedLists> noted_lists;  // the lists whose texts `fonts` has seen
  // The desktops list's rows as last built, while what they were built from stays the same.
  DesktopListCache desktop_list;
};

// The key of an origin's notice ("Ticket", "Portal", "Connection(\"<id>\")").
std::string notice_key(const SessionOrigin& origin);
const Notice* find_notice(const LauncherApp& app, const SessionOrigin& origin);
void set_notice(LauncherApp& app, const SessionOrigin& origin, Notice notice);
void remove_notice(LauncherApp& app, const SessionOrigin& origin);

// Milliseconds since 1970 by the app's clock; 0 before 1970.
std::uint64_t now_unix_ms(const LauncherApp& app);

// Reloads the settings copy after one of the window's writes, and keeps the write's
// failure in `status`.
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
  bool fonts_outdated() const override { return app_->fonts.outdated(); }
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
