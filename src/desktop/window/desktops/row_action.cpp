/*
 * Turns the action chosen in the list into its effect: a connect, an editor page or a running
 * session brought up. A saved entry goes through its portal when it names one, else it starts the
 * viewer directly with a credential from the environment. Where the host is known, a connect first
 * tries to raise a session on it and starts nothing if that succeeds. Refusals become notices
 * keyed by the saved entry's id, so they belong to that entry and not to the whole list.
 */
#include "desktop/window/desktops/row_action.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "client_settings/launcher_updates.hpp"
#include "desktop/viewer/launch_session_client.hpp"
#include "desktop/window/editor/connection_editor.hpp"
#include "desktop/window/tickets/open_ticket.hpp"
#include "env/log.hpp"
#include "platform/environment.hpp"
#include "platform/text.hpp"
#include "protocol/overloaded.hpp"

namespace tavren::desktop {
namespace {

using client_settings::Connection;
using namespace std::chrono_literals;

constexpr auto kRefreshSoon = 3s;

// Used up by the first development connect of the process, whether a credential was set then
// or not.
std::atomic<bool> dev_connect_warned{false};

std::optional<std::string> dev_credential() {
  const auto value = platform::env_text(kDevCredentialVariable);
  if (!value) return std::nullopt;
  const std::string_view trimmed = platform::trim_unicode_space(*value);
  if (trimmed.empty()) return std::nullopt;
  // Copied into a string because the trimmed view points into the local value. An unset variable
  // and one holding only spaces both count as no credential.
  return std::string(trimmed);
}

void warn_dev_connect_once(bool credential_present) {
  // The exchange must stay the left operand: with the two swapped, a call without a credential
  // would leave the flag unset.
  if (dev_connect_warned.exchange(true) || !credential_present) return;
  // The run of spaces is the message's own.
  static const std::string message =
      "dev connect is ON: saved entries will connect with this credential and no" +
      std::string(18, ' ') +
      "sign-in. Intended for the dev broker only -- unset it for anything else.";
  // The field carries the variable's name; the credential itself stays out of the log.
  log::warn(log::kAppTarget, message, {{"env", kDevCredentialVariable}});
}

bool blank(std::string_view text) {
  return platform::trim_unicode_space(text).empty();
}

// An empty result means the entry is complete. A blank tenant alone gives "a tenant"; two or more
// gaps are joined with commas, in the order tested here.
std::string missing_fields(const Connection& entry) {
  std::vector<std::string_view> missing;
  if (blank(entry.broker)) missing.push_back("a broker address");
  if (blank(entry.tenant)) missing.push_back("a tenant");
  if (blank(entry.desktop)) missing.push_back("a desktop");
  return fmt::format("{}", fmt::join(missing, ", "));
}

void connect_portal_entry(LauncherApp& app, const Connection& entry, const SessionOrigin& key) {
  const std::string_view desktop = platform::trim_unicode_space(entry.desktop);
  if (desktop.empty()) {
    app.notices.set(key, {fmt::format("{} needs a desktop.", entry.name), true});
    return;
  }
  // An entry without a host id can't be matched to a running session, so it goes straight on to
  // the portal.
  if (entry.host_id && raise_running_session(app, *entry.host_id, entry.name, key)) return;
  signin::connect_through_portal(
      app.account, *entry.portal,
      signin::new_connect_request(entry.id, entry.tenant, desktop, entry.name));
}

void connect_dev_entry(LauncherApp& app, const Connection& entry, const SessionOrigin& key) {
  const std::string& what = entry.desktop.empty() ? entry.name : entry.desktop;
  const std::optional<std::string> credential = dev_credential();
  warn_dev_connect_once(credential.has_value());
  // Tested before the fields, so an entry that lacks both a credential and a tenant is told about
  // its portal first.
  if (!credential) {
    app.notices.set(key,
                    {fmt::format("This entry does not know its portal. Edit it to add the portal's "
                                 "address, or sign in above and connect to {} where your portal "
                                 "lists it.",
                                 what),
                     true});
    return;
  }
  if (const std::string missing = missing_fields(entry); !missing.empty()) {
    app.notices.set(key, {fmt::format("{} needs {}.", entry.name, missing), true});
    return;
  }
  if (entry.host_id && raise_running_session(app, *entry.host_id, what, key)) return;
  // The log_dir service may be unset, and calling an empty std::function would throw; the viewer
  // is then started without a log directory.
  const auto log_dir = app.services.log_dir ? app.services.log_dir() : std::nullopt;
  auto started = launch_session_client(
      key, app.services.viewer_program(),
      dev_connect_command(entry.broker, entry.tenant, *credential, entry.desktop), log_dir,
      std::nullopt, *app.services.clock);
  if (!started.ok()) {
    app.notices.set(key, {started.error().message(), true});
    return;
  }
  LaunchedSession session = std::move(started).value();
  // Set before the move into the launched list, which takes over the session.
  session.host = entry.host_id;
  app.launched.push_back({std::move(session), std::nullopt});
  signin::schedule_wake(app.account, kRefreshSoon, app.services.clock->monotonic_now());
  apply_settings_write(app, client_settings::save_entry_last_used(entry.id, now_unix_ms(app)));
  app.notices.set(key, {fmt::format("Session starting for {}.", what), false});
}

void connect_desktop(LauncherApp& app, const portal::Desktop& desktop) {
  // The old portal notice goes first; removing it after the calls below could wipe a message they
  // had just set.
  app.notices.remove(PortalOrigin{});
  if (raise_running_session(app, desktop.host, desktop.display_name, PortalOrigin{})) return;
  signin::start_portal_connect(app.account,
                               signin::ConnectRequest{desktop.host, desktop.display_name, {}});
}

// A connection that stands for a portal desktop, for the editor to save.
void save_desktop(LauncherApp& app, const portal::Desktop& desktop) {
  if (!app.account.signed_in) return;
  const bool native = desktop.backend != "dcv";
  std::optional<Connection> start;
  if (native) {
    // Takes the first entry that has no portal yet but names this host, and keeps its id, name and
    // broker. For a "dcv" desktop the search is skipped and the host id stays unset.
    for (const auto& [id, entry] : app.settings.connections) {
      if (!entry.portal && entry.host_id == desktop.host) {
        start = entry;
        break;
      }
    }
  }
  if (!start) {
    start = Connection{};
    start->name = desktop.display_name;
  }
  start->portal = app.account.signed_in->portal;
  start->tenant = app.account.signed_in->tenant;
  start->desktop = desktop.host;
  if (native) start->host_id = desktop.host;
  open_editor_on(app.pages, std::move(*start));
}

}  // namespace

void open_editor_on(LauncherPages& pages, Connection entry) {
  pages.view = editor::open_connection_editor(entry);
}

void connect_saved_entry(LauncherApp& app, Connection entry) {
  const SessionOrigin key = ConnectionOrigin{entry.id};
  if (entry.portal) {
    connect_portal_entry(app, entry, key);
  } else {
    connect_dev_entry(app, entry, key);
  }
}

void apply_row_action(LauncherApp& app, const RowAction& action) {
  std::visit(protocol::Overloaded{
                 [&](const ConnectSaved& a) { connect_saved_entry(app, a.entry); },
                 [&](const EditSaved& a) { open_editor_on(app.pages, a.entry); },
                 [&](const ConnectDesktop& a) { connect_desktop(app, a.desktop); },
                 [&](const SaveDesktop& a) { save_desktop(app, a.desktop); },
                 [&](const ShowSession& a) {
                   app.notices.remove(PortalOrigin{});
                   raise_running_session(app, a.host, a.title, PortalOrigin{});
                 },
             },
             action);
}

}  // namespace tavren::desktop
