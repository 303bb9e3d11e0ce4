/*
 * Turns a ticket into a running viewer, or into a notice saying why there is none. Text from the
 * window is read first, and a good ticket then goes through the expiry check, the search for a
 * viewer already open on that host, and the launch. The steps share the LauncherApp: its list of
 * launched viewers is what prevents a second window for a host, and notices are filed under the
 * origin the caller passes.
 */
#include "desktop/window/tickets/open_ticket.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "client_settings/launcher_updates.hpp"
#include "desktop/viewer/launch_session_client.hpp"
#include "desktop/viewer/unix_ms_text.hpp"
#include "desktop/window/tickets/ticket_file.hpp"
#include "env/log.hpp"
#include "protocol/ticket/ticket_link.hpp"

namespace tavren::desktop {
namespace {

// How long after a launch the account is woken.
constexpr auto kRefreshSoon = std::chrono::seconds(3);

// Goes by the list alone, and a session without a host never matches. The pointer leads into the
// vector, so it must not be kept across a push_back.
StartedViewer* running_viewer_for(std::vector<StartedViewer>& launched, std::string_view host) {
  for (StartedViewer& viewer : launched) {
    if (viewer.session.host && *viewer.session.host == host) return &viewer;
  }
  return nullptr;
}

// With no raise_window service this is false, just like a failed raise, and the callers then tell
// the user that the session is open elsewhere.
bool raise_viewer(const LauncherServices& services, const StartedViewer& viewer) {
  return services.raise_window && services.raise_window(uint32_t(viewer.session.child.pid()));
}

// What the viewer is given: a file as it is; a link as a private file holding its ticket,
// since a command line is open to every local user.
Result<std::string> viewer_ticket_argument(const LauncherServices& services,
                                           const OpenedTicket& ticket,
                                           std::optional<std::filesystem::path>& written) {
  // For a file, written stays empty, which tells the caller that there is nothing of ours to
  // delete.
  if (!protocol::is_ticket_link(ticket.source)) return ticket.source;
  const auto folder = services.ticket_folder ? services.ticket_folder() : std::nullopt;
  // With no folder the launch is given up; the link is not put on the command line instead.
  if (!folder) return Error("there is no per-user folder to pass the ticket through");
  TAVREN_ASSIGN_OR_RETURN(auto path, write_private_ticket_file(*folder, ticket.source));
  // Reached only once the file has been written, as the macro above returns early on an error.
  written = path;
  return path.string();
}

// Marks every saved connection to this host as used, plus the one the launch came from even if its
// host id differs or is unset.
void record_last_use(LauncherApp& app, const protocol::VeskDescriptor& descriptor,
                     const SessionOrigin& key, std::uint64_t now) {
  std::vector<std::string> ids;
  for (const auto& [id, connection] : app.settings.connections) {
    if (connection.host_id && *connection.host_id == descriptor.host) ids.push_back(id);
  }
  if (const auto* entry = std::get_if<ConnectionOrigin>(&key)) {
    // Keeps an id from being listed twice and skips an entry no longer in the settings. With two
    // connections to the host, one of them the origin, two ids are saved, not three.
    if (std::find(ids.begin(), ids.end(), entry->id) == ids.end() &&
        app.settings.connections.contains(entry->id)) {
      ids.push_back(entry->id);
    }
  }
  // A ticket for a host nobody saved causes no settings write.
  if (ids.empty()) return;
  apply_settings_write(app, client_settings::save_entries_last_used(ids, now));
}

}  // namespace

OpenOutcome open_ticket_input(LauncherApp& app, std::string_view text) {
  // A link carries the ticket itself, which stays out of the log.
  if (protocol::is_ticket_link(normalize_ticket_input(text))) {
    log::info(log::kAppTarget, "ticket: a ticket link was given to the window", {{"kind", "link"}});
  } else {
    log::info(log::kAppTarget, "ticket: a ticket file was given to the window",
              {{"path", std::string(text)}});
  }
  const TicketRead read = read_ticket_input(text);
  if (const auto* ticket = std::get_if<OpenedTicket>(&read)) {
    return open_ticket_and_launch(app, *ticket, TicketOrigin{});
  }
  // The flag after the text is true for failures and false for plain news, here and in the notices
  // below.
  app.notices.set(TicketOrigin{}, {describe_ticket_error(std::get<TicketInputError>(read)), true});
  return OpenOutcome::Attention;
}

OpenOutcome open_ticket_and_launch(LauncherApp& app, const OpenedTicket& ticket,
                                   const SessionOrigin& key) {
  const protocol::VeskDescriptor& descriptor = ticket.descriptor;
  // Read once, so the expiry check and the saved last use agree on the time.
  const std::uint64_t now = now_unix_ms(app);
  const bool expired = descriptor.expires_at_unix_ms < now;
  // The subtraction is unsigned and would wrap for a ticket still valid, so expired is tested
  // first. A ticket late by exactly the grace still goes on.
  if (expired && now - descriptor.expires_at_unix_ms > kExpiredTicketGraceMs) {
    app.notices.set(
        key, {fmt::format("This ticket expired at {}. Tickets last seconds, so download a new "
                          "one from the portal and open it straight away.",
                          format_unix_ms_utc(descriptor.expires_at_unix_ms)),
              true});
    return OpenOutcome::Attention;
  }
  // Looked up before anything is written, so a ticket for a host already open leaves no private
  // file behind.
  if (StartedViewer* running = running_viewer_for(app.launched, descriptor.host)) {
    app.tickets.path.clear();
    if (raise_viewer(app.services, *running)) {
      app.notices.set(key,
                      {fmt::format("{} is already open, so its window was brought to the front "
                                   "instead of opening another.",
                                   descriptor.desktop),
                       false});
      return OpenOutcome::Raised;
    }
    // The session exists but could not be raised, so the user has to act: the outcome is Attention
    // although the notice is no error.
    app.notices.set(key,
                    {fmt::format("{} is already open in another window. To start again with this "
                                 "ticket, close that session first.",
                                 descriptor.desktop),
                     false});
    return OpenOutcome::Attention;
  }

  std::optional<std::filesystem::path> ticket_file;
  auto argument = viewer_ticket_argument(app.services, ticket, ticket_file);
  if (!argument.ok()) {
    app.notices.set(
        key, {fmt::format("Could not pass the ticket to the viewer: {}.", argument.error().full()),
              true});
    return OpenOutcome::Attention;
  }
  const std::filesystem::path program = app.services.viewer_program();
  const auto log_dir = app.services.log_dir ? app.services.log_dir() : std::nullopt;
  // The expiry is passed only for a ticket already late but within the grace; otherwise the
  // argument is empty.
  auto started = launch_session_client(
      key, program, open_ticket_command(*argument), log_dir,
      expired ? std::optional<std::uint64_t>(descriptor.expires_at_unix_ms) : std::nullopt,
      *app.services.clock);
  if (!started.ok()) {
    // No viewer will read the file now. A failed removal is ignored so that the notice reports why
    // the start failed.
    if (ticket_file) (void)platform::remove_file(*ticket_file);
    app.notices.set(key, {started.error().message(), true});
    return OpenOutcome::Attention;
  }
  LaunchedSession session = std::move(started).value();
  // Must be set before the session joins the list, since the host is what later lookups compare.
  // Without it a second ticket would start a second viewer.
  session.host = descriptor.host;
  // The file's path is kept beside the session that reads it, and is empty when the ticket was the
  // user's own file.
  app.launched.push_back({std::move(session), std::move(ticket_file)});
  signin::schedule_wake(app.account, kRefreshSoon, app.services.clock->monotonic_now());
  app.notices.set(key, {fmt::format("Session starting for {}.", descriptor.desktop), false});
  // Comes after the launch, so a failed start does not count as a use.
  record_last_use(app, descriptor, key, now);
  app.tickets.last = descriptor;
  app.tickets.path.clear();
  return OpenOutcome::Launched;
}

// True means a session for the host is listed and a notice was set, even when its window could not
// be raised. False sets no notice and leaves the caller free to start one.
bool raise_running_session(LauncherApp& app, std::string_view host, std::string_view display_name,
                           const SessionOrigin& key) {
  StartedViewer* running = running_viewer_for(app.launched, host);
  if (running == nullptr) return false;
  if (raise_viewer(app.services, *running)) {
    app.notices.set(
        key, {fmt::format("{} is already open, so its window was brought to the front instead "
                          "of opening another.",
                          display_name),
              false});
  } else {
    app.notices.set(key,
                    {fmt::format("{} is already open in another window. To start again, close that "
                                 "session first.",
                                 display_name),
                     false});
  }
  return true;
}

// Copies only what outlasts the ticket, leaving its expiry behind. The host id is what lets
// record_last_use find this connection when a later ticket names the same host.
client_settings::Connection connection_from_ticket(const protocol::VeskDescriptor& descriptor) {
  client_settings::Connection connection;
  connection.name = descriptor.desktop;
  connection.desktop = descriptor.desktop;
  connection.host_id = descriptor.host;
  return connection;
}

}  // namespace tavren::desktop
