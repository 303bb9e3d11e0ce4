/*
 * Runs the launcher's work for one frame. A pending ticket, viewer polling, handed-over tickets,
 * account outcomes, the list refresh and shortcut keys are handled before the panels and dialogs
 * are drawn, so their effects show in the same frame. The steps share LauncherApp: they report
 * through notices keyed by a session's origin and change page by assigning app.pages.view. Work
 * that finishes without user input, such as a running viewer, is followed by asking the window for
 * another frame.
 */
#include "desktop/window/launcher_app.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "client_settings/launcher_updates.hpp"
#include "client_settings/settings_file.hpp"
#include "desktop/signin/shell_link.hpp"
#include "desktop/viewer/poll_launched_session.hpp"
#include "desktop/window/editor/connection_editor.hpp"
#include "desktop/window/launcher_panels.hpp"
#include "desktop/window/shortcut_keys.hpp"
#include "desktop/window/tickets/open_ticket.hpp"
#include "desktop/window/tickets/viewer_ticket_files.hpp"
#include "desktop/window/window_texts.hpp"
#include "env/log.hpp"
#include "platform/files.hpp"
#include "protocol/overloaded.hpp"

namespace tavren::desktop {
namespace {

using namespace std::chrono_literals;

constexpr auto kViewerPollInterval = 500ms;
constexpr auto kPortalWorkInterval = 100ms;
constexpr auto kRefreshAfterViewerEnd = 3s;

// Kept after the viewer itself is dropped. The message is set only for SessionFailed; nullopt
// covers the other ways a session ends.
struct Ending {
  SessionOrigin origin;
  std::optional<std::string> message;
};

// Sorts viewers into running and ended first and applies the effects after the loop, so
// app.launched is never changed while it is being iterated.
void poll_viewers(LauncherApp& app, WindowControl& window, std::uint64_t now) {
  std::vector<client_settings::LearnedHost> learned;
  std::vector<Ending> endings;
  std::vector<StartedViewer> running;
  for (StartedViewer& viewer : app.launched) {
    const SessionPoll poll = poll_launched_session(viewer.session, now, *app.services.clock);
    if (std::holds_alternative<StillRunning>(poll)) {
      remove_ticket_file_once_read(viewer, app.services.clock->monotonic_now());
      const auto* entry = std::get_if<ConnectionOrigin>(&viewer.session.origin);
      // Only a session started from a saved connection has an entry to store the host in. This
      // must precede the move below, since entry points into viewer.
      if (entry != nullptr && viewer.session.host)
        learned.emplace_back(entry->id, *viewer.session.host);
      running.push_back(std::move(viewer));
      continue;
    }
    const auto* failed = std::get_if<SessionFailed>(&poll);
    endings.push_back({viewer.session.origin,
                       failed ? std::optional<std::string>(failed->message) : std::nullopt});
    // The ended viewer is not kept, so its ticket file is removed now; a failed removal is
    // ignored.
    if (viewer.ticket_file) (void)platform::remove_file(*viewer.ticket_file);
  }
  app.launched = std::move(running);
  if (!endings.empty()) {
    signin::schedule_wake(app.account, kRefreshAfterViewerEnd, app.services.clock->monotonic_now());
  }
  for (const Ending& ending : endings) {
    // A failure replaces the origin's notice. Any other end clears only a confirmation, so a
    // problem already shown stays.
    if (ending.message) {
      app.notices.set(ending.origin, {*ending.message, true});
    } else if (const Notice* notice = app.notices.find(ending.origin); notice && !notice->problem) {
      app.notices.remove(ending.origin);
    }
  }
  // Drops pairs whose entry is gone or already holds that host, or a running viewer would cause a
  // settings write at every poll. With host_id "h1" stored, a learned "h1" is dropped and "h2" is
  // kept.
  std::erase_if(learned, [&](const client_settings::LearnedHost& pair) {
    const auto found = app.settings.connections.find(pair.first);
    return found == app.settings.connections.end() ||
           (found->second.host_id && *found->second.host_id == pair.second);
  });
  if (!learned.empty()) apply_settings_write(app, client_settings::record_learned_host(learned));
  if (!app.launched.empty()) window.repaint_after(kViewerPollInterval);
}

void take_hand_overs(LauncherApp& app, WindowControl& window) {
  while (auto item = app.server.handed_over().try_receive()) {
    // An item without a ticket only asks for the window to come forward.
    if (!*item) {
      window.bring_forward();
      continue;
    }
    log::info(log::kAppTarget, "a ticket was handed over by another Tavren launch");
    app.pages.view = ListPage{};
    if (open_ticket_input(app, **item) == OpenOutcome::Attention) window.bring_forward();
  }
}

// Requests without an entry share PortalOrigin, so a later one's notice replaces the earlier
// one's.
SessionOrigin origin_of(const signin::ConnectRequest& request) {
  if (request.entry) return ConnectionOrigin{request.entry->id};
  return PortalOrigin{};
}

// Stops at the first failure with a problem notice, so the entry's last-used time is saved only
// once the shell has accepted the link.
void open_dcv_link(LauncherApp& app, const signin::OpenDcvLink& open, std::uint64_t now) {
  const SessionOrigin key = origin_of(open.request);
  auto checked = signin::check_link(open.link, signin::LinkKind::Dcv);
  if (!checked.ok()) {
    app.notices.set(key, {checked.error().message(), true});
    return;
  }
  if (Status opened = signin::open_in_shell(*checked, *app.services.shell); !opened.ok()) {
    app.notices.set(key, {opened.error().message(), true});
    return;
  }
  if (open.request.entry) {
    apply_settings_write(app, client_settings::save_entry_last_used(open.request.entry->id, now));
  }
  app.notices.set(
      key, {fmt::format("{} is opening in the DCV client.", open.request.display_name), false});
}

void open_portal_ticket(LauncherApp& app, const signin::OpenTicketLink& open) {
  log::info(log::kAppTarget, "portal: opening a desktop", {{"host", open.request.host}});
  const SessionOrigin key = origin_of(open.request);
  const TicketRead read = read_ticket_link_input(open.link);
  if (const auto* ticket = std::get_if<OpenedTicket>(&read)) {
    open_ticket_and_launch(app, *ticket, key);
    return;
  }
  app.notices.set(key, {describe_ticket_error(std::get<TicketInputError>(read)), true});
}

void handle_account_outcomes(LauncherApp& app, std::uint64_t now) {
  for (const signin::AccountOutcome& outcome : signin::poll_account(app.account)) {
    // The handlers have no catch-all: a new kind of outcome needs its own here before this
    // compiles.
    std::visit(
        protocol::Overloaded{
            [&](const signin::EntryNotice& notice) {
              app.notices.set(ConnectionOrigin{notice.entry_id}, {notice.text, notice.problem});
            },
            [&](const signin::OpenDcvLink& open) { open_dcv_link(app, open, now); },
            [&](const signin::OpenTicketLink& open) { open_portal_ticket(app, open); },
        },
        outcome);
  }
}

void refresh_and_schedule(LauncherApp& app, WindowControl& window) {
  signin::Account& account = app.account;
  const auto now = app.services.clock->monotonic_now();
  const auto interval = account.policy.list_refresh;
  // No list is requested during a sign-in attempt. Without an earlier request the list is due at
  // once.
  if (account.signed_in && !account.attempt &&
      (!account.last_list_request || now - *account.last_list_request >= interval)) {
    signin::request_desktop_list(account, true, now);
  }
  if (account.signed_in) {
    const auto left = account.last_list_request
                          ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                *account.last_list_request + interval - now)
                          : 0ms;
    // With a 60 s interval and a request 45 s ago, 15 s are left; one 65 s ago gives -5 s, raised
    // to 0.
    window.repaint_after(std::max(left, 0ms));
  }
  if (account.attempt || account.list_task || account.connecting || !account.outcomes.empty() ||
      app.trust.signed_in_fetch) {
    window.repaint_after(kPortalWorkInterval);
  }
}

void act_on_keys(LauncherApp& app) {
  const ShortcutKeys keys = read_shortcut_keys(ImGui::GetIO().WantTextInput);
  if (keys.help) app.pages.shortcuts_open = !app.pages.shortcuts_open;
  // Esc backs out of one thing at a time: the overlay, else a dialog or a menu (which close
  // on the same press themselves), else the page.
  if (keys.escape) {
    if (app.pages.shortcuts_open) {
      app.pages.shortcuts_open = false;
      // Modal dialogs drawn later in this frame look at Esc too, so the press is used up here.
      take_escape();
    } else if (!app.pages.popup_was_open && !std::holds_alternative<ListPage>(app.pages.view)) {
      app.pages.view = ListPage{};
    }
  }
  // Replaces whatever page is showing, including an editor with unsaved input. The tests from here
  // on are independent: if several keys are set, the last assignment to view wins.
  if (keys.new_connection) app.pages.view = editor::open_connection_editor({});
  if (keys.open_settings) {
    app.settings = client_settings::load_client_settings();
    app.pages.view = SettingsPage{};
  }
  if (keys.filter) {
    app.pages.view = ListPage{};
    app.desktops.focus_filter = true;
  }
}

}  // namespace

void update_launcher_frame(LauncherApp& app, WindowControl& window) {
  if (app.tickets.pending) {
    // Moving out of the optional leaves it engaged, so it is reset, and before the call, so the
    // ticket is not opened again next frame.
    const std::string ticket = std::move(*app.tickets.pending);
    app.tickets.pending.reset();
    open_ticket_input(app, ticket);
  }
  // Wall-clock time, used for the saved last-used time; the refresh interval is measured on the
  // monotonic clock instead.
  const std::uint64_t now = now_unix_ms(app);
  poll_viewers(app, window, now);
  take_hand_overs(app, window);
  handle_account_outcomes(app, now);
  refresh_and_schedule(app, window);
  act_on_keys(app);
  // Picks up settings written to the file while the window was in the background, before the
  // panels draw them.
  if (window.focus_gained()) app.settings = client_settings::load_client_settings();
  if (auto dropped = window.take_dropped_file()) {
    app.pages.view = ListPage{};
    open_ticket_input(app, *dropped);
  }
  // Compared after drawing to notice a page switched by a widget. Only the kind of page counts:
  // going from one EditorPage to another leaves the index equal.
  const std::size_t page_drawn = app.pages.view.index();
  show_window_panels(app, window);
  // Placed between panels and dialogs so the dialog opens in this same frame. Closing it removes
  // the notice, or this line would open it again.
  if (app.notices.find(TicketOrigin{}) != nullptr) app.pages.ticket_dialog_open = true;
  show_window_dialogs(app);
  const bool fonts_were_outdated = app.faces.fonts.outdated();
  note_window_texts(app);
  const bool new_characters = !fonts_were_outdated && app.faces.fonts.outdated();
  // ImGui closes a menu on Esc before the next frame's keys are read.
  app.pages.popup_was_open = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopup);
  // A click's frame may be the last one input asked for: what it changed is drawn next.
  // New characters: the atlas is built again before the next frame, which draws them.
  if (app.pacing.take_redraw() || app.pages.view.index() != page_drawn || new_characters ||
      ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
    window.repaint_after(0ms);
  }
  if (auto within = app.pacing.take_repaint_within()) window.repaint_after(*within);
}

}  // namespace tavren::desktop
