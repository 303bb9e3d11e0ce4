/*
 * Drives the list's actions on the fixture's application. Some tests call the connect and apply
 * functions directly; the others press keys and run frames, so that focus and activation pass
 * through the drawn window. Results are read back from the notices, the current page, the settings
 * and, when a viewer was started, the file it recorded. Connecting an entry without a portal
 * depends on an environment variable, so each test that does so sets or unsets it first.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fstream>
#include <iterator>
#include <set>

#include "client_settings/launcher_updates.hpp"
#include "client_settings/settings_file.hpp"
#include "desktop/window/desktops/row_action.hpp"
#include "desktop/window/tests/launcher_fixture.hpp"
#include "env/log.hpp"

namespace tavren::desktop {
namespace {

using client_settings::Connection;

class DesktopListTest : public LauncherFixture {
 protected:
  Connection dev_entry(std::string id, std::string name, std::string broker, std::string tenant,
                       std::string desktop) {
    Connection entry;
    entry.id = std::move(id);
    entry.name = std::move(name);
    entry.broker = std::move(broker);
    entry.tenant = std::move(tenant);
    entry.desktop = std::move(desktop);
    return entry;
  }

  // Writes the entry and then loads the settings again, so the application holds what came back
  // from the file. A failed ASSERT here leaves only this helper, and the calling test goes on.
  void save(const Connection& entry) {
    ASSERT_TRUE(client_settings::save_connection(entry).ok());
    app_->settings = client_settings::load_client_settings();
  }

  std::string notice_of(std::string_view id) const {
    const Notice* notice = app_->notices.find(ConnectionOrigin{std::string(id)});
    // A marker in place of an empty string keeps a missing notice apart from one with no text.
    return notice ? notice->text : "<none>";
  }

  std::string recorded() const {
    // A file that can't be opened reads as an empty string, so a missing record shows up as a
    // failed comparison.
    std::ifstream in(record_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void press(SDL_Scancode key, bool shift = false) {
    // Shift is held for the frame that sees the key go down and cleared before the second frame,
    // so it can't leak into the next press.
    ImGui::GetIO().KeyShift = shift;
    ui_.press(key);
    frame();
    ImGui::GetIO().KeyShift = false;
    frame();  // the key's release
  }
};

// Runs first in its process: the development connect warning is logged once per process.
TEST_F(DesktopListTest, ADevelopmentStartPassesTheCredentialOnlyThroughTheEnvironment) {
  // The trimmed form. Searching for it also finds a leak of the untrimmed value, which contains
  // it.
  constexpr std::string_view kSecret = "s3cret-credential";
  env_.set("TAVREN_DEV_CREDENTIAL", "  s3cret-credential \t")
      .set("STUB_VIEWER_RECORD_ENV", "TAVREN_DEV_CREDENTIAL");
  // Has to exist before the first connect, for that call logs the warning counted below.
  const log::Capture capture;
  const Connection entry = dev_entry("c-1", "Lab", "127.0.0.1:4433", "acme", "desk-9");
  save(entry);
  connect_saved_entry(*app_, app_->settings.connections.at("c-1"));
  ASSERT_EQ(app_->launched.size(), 1u);
  EXPECT_EQ(notice_of("c-1"), "Session starting for desk-9.");
  EXPECT_EQ(app_->settings.connections.at("c-1").last_used_unix_ms, kNow);
  // The record is read only after the viewers have ended, when it is complete.
  ASSERT_TRUE(frames_until_viewers_end());
  const std::string args = recorded();
  // The lines before "stdin=" are compared whole, so a credential passed as an argument would
  // break the equality.
  EXPECT_EQ(args.substr(0, args.find("stdin=")), "connect\n127.0.0.1:4433\nacme\n-\ndesk-9\n");
  // Trimmed, and in the viewer's environment.
  EXPECT_NE(args.find("TAVREN_DEV_CREDENTIAL=s3cret-credential\n"), std::string::npos) << args;

  // A second connect with the credential still set: two starts, yet one warning in the capture.
  connect_saved_entry(*app_, app_->settings.connections.at("c-1"));
  ASSERT_TRUE(frames_until_viewers_end());
  const auto warnings = capture.with_message(
      "dev connect is ON: saved entries will connect with this credential and no                  "
      "sign-in. Intended for the dev broker only -- unset it for anything else.");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].field("env"), "TAVREN_DEV_CREDENTIAL");
  // Messages and field values are both searched, since a credential could slip into either.
  for (const log::Event& event : capture.events()) {
    EXPECT_EQ(event.message.find(kSecret), std::string::npos) << event.message;
    for (const log::Field& field : event.fields)
      EXPECT_EQ(field.value.find(kSecret), std::string::npos) << event.message << " " << field.name;
  }
  for (const auto& [key, notice] : app_->notices.all())
    EXPECT_EQ(notice.text.find(kSecret), std::string::npos);
}

TEST_F(DesktopListTest, SavedEntriesThatCannotConnectSayWhy) {
  struct Case {
    const char* what;
    bool credential;
    Connection entry;
    const char* notice;
  };
  // The desktop is two spaces, which trims to empty. Broker and tenant are blank as well, but the
  // notice names only the desktop, because the portal path doesn't check the others.
  Connection portal_entry = dev_entry("p", "Portal desk", "", "", "  ");
  portal_entry.portal = "https://portal.example";
  // The first two cases differ only in the desktop: the message names "desk-1" when there is one
  // and falls back to the entry's name, "Lab", when it is empty. The tenant of one space shows
  // that blank counts as missing.
  const std::vector<Case> cases{
      {"no credential, a desktop", false, dev_entry("a", "Lab", "b:1", "t", "desk-1"),
       "This entry does not know its portal. Edit it to add the portal's address, or sign in "
       "above and connect to desk-1 where your portal lists it."},
      {"no credential, no desktop", false, dev_entry("b", "Lab", "b:1", "t", ""),
       "This entry does not know its portal. Edit it to add the portal's address, or sign in "
       "above and connect to Lab where your portal lists it."},
      {"empty tenant", true, dev_entry("c", "Lab", "b:1", " ", "desk-1"), "Lab needs a tenant."},
      {"all three", true, dev_entry("d", "Lab", "", "", ""),
       "Lab needs a broker address, a tenant, a desktop."},
      {"portal entry without a desktop", false, portal_entry, "Portal desk needs a desktop."},
  };
  // The variable is set or unset for each case, so no case depends on the one before it.
  for (const Case& c : cases) {
    if (c.credential) {
      env_.set("TAVREN_DEV_CREDENTIAL", "x");
    } else {
      env_.unset("TAVREN_DEV_CREDENTIAL");
    }
    connect_saved_entry(*app_, c.entry);
    EXPECT_EQ(notice_of(c.entry.id), c.notice) << c.what;
    const Notice* notice = app_->notices.find(ConnectionOrigin{c.entry.id});
    EXPECT_TRUE(notice && notice->problem) << c.what;
  }
  // Neither path got as far as a start: no viewer was launched and no portal connect is under way.
  EXPECT_TRUE(app_->launched.empty());
  EXPECT_FALSE(app_->account.connecting);
}

TEST_F(DesktopListTest, SavingAPortalDesktopStartsFromTheEntryThatNamesItsMachine) {
  Connection ticket_made = dev_entry("t-1", "From a ticket", "broker:1", "", "old");
  // The host id is what ties this entry to the desktop; its own desktop field, "old", plays no
  // part in the match.
  ticket_made.host_id = "host-5";
  save(ticket_made);
  portal::Desktop desktop;
  desktop.host = "host-5";
  desktop.display_name = "Five";
  // Signed out: nothing happens.
  apply_row_action(*app_, SaveDesktop{desktop});
  EXPECT_TRUE(std::holds_alternative<ListPage>(app_->pages.view));

  portal::SignedIn identity;
  identity.portal = "https://portal.example";
  identity.tenant = "acme";
  app_->account.signed_in = identity;
  apply_row_action(*app_, SaveDesktop{desktop});
  ASSERT_TRUE(std::holds_alternative<EditorPage>(app_->pages.view));
  // The id, name, broker and host id survive from the saved entry; the portal, tenant and desktop
  // are overwritten, so "old" becomes "host-5".
  Connection expected = ticket_made;
  expected.portal = "https://portal.example";
  expected.tenant = "acme";
  expected.desktop = "host-5";
  EXPECT_EQ(std::get<EditorPage>(app_->pages.view).connection, expected);

  // The entry for host-5 is still saved, but this backend must not pick it up: the editor gets a
  // new connection with no id, broker or host id.
  desktop.backend = "dcv";
  apply_row_action(*app_, SaveDesktop{desktop});
  Connection fresh;
  fresh.name = "Five";
  fresh.portal = "https://portal.example";
  fresh.tenant = "acme";
  fresh.desktop = "host-5";
  EXPECT_EQ(std::get<EditorPage>(app_->pages.view).connection, fresh);
  app_->account.signed_in.reset();
}

TEST_F(DesktopListTest, AClickReplacesAnActivationButNotTheOtherWayRound) {
  const Connection a = dev_entry("a", "A", "", "", "");
  RowActionSlot slot;
  // The slot goes from empty to connect, then the click replaces that with edit, and the last
  // activation finds it filled and changes nothing.
  slot.activated(ConnectSaved{a});
  slot.clicked(EditSaved{a});
  slot.activated(ConnectSaved{a});
  ASSERT_TRUE(slot.action());
  EXPECT_TRUE(std::holds_alternative<EditSaved>(*slot.action()));
}

// Tab walks the account panel's button, the filter, the split button, then each row and its
// buttons; Enter on a focused row connects it, Shift+Tab walks back.
TEST_F(DesktopListTest, TabWalksRowsAndButtonsAndEnterConnectsTheFocusedRow) {
  // Without a credential a connect starts no viewer and leaves a notice, which is how the test
  // tells which row Enter reached.
  env_.unset("TAVREN_DEV_CREDENTIAL");
  Connection first = dev_entry("a", "Alpha", "b:1", "t", "desk-a");
  first.last_used_unix_ms = kNow - 1000;
  save(first);
  save(dev_entry("b", "Beta", "b:1", "t", "desk-b"));
  frame();
  frame();
  std::vector<ImGuiID> visited;
  for (int n = 0; n < 10; ++n) {
    press(SDL_SCANCODE_TAB);
    // An active widget counts first: a text field reached by Tab takes the keyboard as the active
    // item.
    visited.push_back(GImGui->ActiveId != 0 ? GImGui->ActiveId : GImGui->NavId);
  }
  // Connect to a server..., filter, New connection, arrow, then rows A and B with Connect and
  // Edit each: ten stops, all different, the eleventh back at the first.
  std::set<ImGuiID> distinct(visited.begin(), visited.end());
  EXPECT_EQ(distinct.size(), 10u);
  // Walking over a row must not connect it.
  EXPECT_EQ(notice_of("a"), "<none>");
  press(SDL_SCANCODE_TAB);
  EXPECT_EQ(GImGui->NavId, visited[0]);

  // Back to row A (the fifth stop) and Enter.
  for (int n = 0; n < 4; ++n)
    press(SDL_SCANCODE_TAB);
  // Four presses on from visited[0] give index 4, row A itself; 5 and 6 are its Connect and Edit,
  // and 7 is row B.
  EXPECT_EQ(GImGui->NavId, visited[4]);
  press(SDL_SCANCODE_RETURN);
  EXPECT_NE(notice_of("a").find("connect to desk-a"), std::string::npos) << notice_of("a");
  EXPECT_EQ(notice_of("b"), "<none>");
  // Row B is three further; Shift+Tab from there is row A's Edit.
  for (int n = 0; n < 3; ++n)
    press(SDL_SCANCODE_TAB);
  press(SDL_SCANCODE_RETURN);
  EXPECT_NE(notice_of("b").find("connect to desk-b"), std::string::npos) << notice_of("b");
  press(SDL_SCANCODE_TAB, true);
  EXPECT_EQ(GImGui->NavId, visited[6]);
  // Space presses the focused button: row A's Edit.
  press(SDL_SCANCODE_SPACE);
  // Asserted and not just expected, because std::get throws when the variant holds another page.
  ASSERT_TRUE(std::holds_alternative<EditorPage>(app_->pages.view));
  EXPECT_EQ(std::get<EditorPage>(app_->pages.view).connection.id, "a");
}

// The signed-in portal's root could not be added: the panel's notice offers the Deployments
// tab, with the portal's address typed there for another try.
TEST_F(DesktopListTest, AProblemWithTheSignedInRootOpensTheDeploymentsTabOnItsAddress) {
  portal::SignedIn identity;
  identity.portal = "https://portal.example:8443";
  identity.tenant = "acme";
  identity.subject = "ada@example.com";
  identity.expires_unix_ms = kNow + 3'600'000;
  app_->account.signed_in = identity;
  // Listed just now, and the root's fetch already tried: the frames reach no network.
  app_->account.desktops.emplace();
  app_->account.last_list_request = clock_.monotonic_now();
  app_->trust.attempted_portals.insert(identity.portal);
  app_->trust.signed_in_notice =
      trust::TrustNotice{"Tavren could not add 127.0.0.1:1/ca.pem's root: no answer.", true};
  frame();
  frame();
  // Sign out, Refresh, then the notice's button.
  for (int n = 0; n < 3; ++n)
    press(SDL_SCANCODE_TAB);
  press(SDL_SCANCODE_SPACE);
  ASSERT_TRUE(std::holds_alternative<SettingsPage>(app_->pages.view));
  EXPECT_EQ(std::get<SettingsPage>(app_->pages.view).tab, 3);
  EXPECT_EQ(app_->trust.typed_address, "portal.example:8443");
  // Still signed in, so Space reached the notice's button and not Sign out, two stops earlier.
  EXPECT_TRUE(app_->account.signed_in.has_value());
  app_->account.signed_in.reset();
}

}  // namespace
}  // namespace tavren::desktop
