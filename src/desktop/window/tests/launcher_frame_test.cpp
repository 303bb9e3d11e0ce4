#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "client_settings/launcher_updates.hpp"
#include "client_settings/settings_file.hpp"
#include "desktop/window/editor/connection_editor.hpp"
#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/tests/launcher_fixture.hpp"
#include "desktop/window/tests/ticket_fixtures.hpp"
#include "platform/files.hpp"

namespace tavren::desktop {
namespace {

using namespace std::chrono_literals;
using tavren::testing::descriptor_json;
using tavren::testing::envelope_json;

class LauncherFrameTest : public LauncherFixture {
 protected:
  std::string good_ticket() {
    return dir_
        .write("good.tavren", envelope_json(descriptor_json("host-7", "Desk", kNow + 60'000)))
        .string();
  }
  std::string missing() const { return (dir_ / "missing.tavren").string(); }
  std::string could_not_read_missing() const {
    // The system's own text for a missing file, whose number is 2 on both systems.
    return "Could not read " + missing() + ": " + platform::os_error(2).full();
  }
};

TEST_F(LauncherFrameTest, TheCommandLineTicketOpensOnTheFirstFrameOnly) {
  app_->tickets.pending = missing();
  frame();
  EXPECT_FALSE(app_->tickets.pending);
  EXPECT_EQ(ticket_notice(), could_not_read_missing());
  EXPECT_TRUE(app_->pages.ticket_dialog_open);
  app_->notices.remove(TicketOrigin{});
  frame();
  EXPECT_EQ(ticket_notice(), "<none>");
}

TEST_F(LauncherFrameTest, HandOversBringTheWindowForwardAndOpenTheirTickets) {
  app_->pages.view = EditorPage{};
  hand_over_->send(std::nullopt);
  frame();
  EXPECT_EQ(control_.brought_forward, 1);
  EXPECT_TRUE(std::holds_alternative<EditorPage>(app_->pages.view));
  EXPECT_EQ(ticket_notice(), "<none>");

  hand_over_->send(missing());
  frame();
  // It needs attention, so the window comes forward too, on the list.
  EXPECT_EQ(control_.brought_forward, 2);
  EXPECT_TRUE(std::holds_alternative<ListPage>(app_->pages.view));
  EXPECT_EQ(ticket_notice(), could_not_read_missing());

  hand_over_->send(good_ticket());
  frame();
  EXPECT_EQ(control_.brought_forward, 2);
  EXPECT_EQ(app_->launched.size(), 1u);
  ASSERT_TRUE(frames_until_viewers_end());
}

TEST_F(LauncherFrameTest, AFileDroppedOnTheWindowOpensAsATicket) {
  app_->pages.view = SettingsPage{};
  control_.dropped = good_ticket();
  frame();
  EXPECT_TRUE(std::holds_alternative<ListPage>(app_->pages.view));
  EXPECT_EQ(ticket_notice(), "Session starting for Desk.");
  EXPECT_EQ(app_->launched.size(), 1u);
  ASSERT_TRUE(frames_until_viewers_end());
}

// What the portal's connects come back with: a DCV link goes to the shell once checked, a
// ticket link starts the viewer; each answer goes to the notice of the connect's entry, or
// to the portal's without one.
TEST_F(LauncherFrameTest, PortalConnectsOpenDcvLinksInTheShellAndTicketLinksInTheViewer) {
  client_settings::Connection desk;
  desk.id = "c-1";
  desk.name = "Desk";
  ASSERT_TRUE(client_settings::save_connection(desk).ok());
  app_->settings = client_settings::load_client_settings();
  const auto request = [](bool entry) {
    signin::ConnectRequest made{"host-7", "Design desk", std::nullopt};
    if (entry) made.entry = signin::SavedEntry{"c-1", ""};
    return made;
  };
  const std::string good_link =
      tavren::testing::ticket_link(envelope_json(descriptor_json("host-7", "Desk", kNow + 60'000)));
  const SessionOrigin desk_notice = ConnectionOrigin{"c-1"};
  const SessionOrigin portal_notice = PortalOrigin{};
  struct Case {
    signin::AccountOutcome outcome;
    bool shell_fails;
    SessionOrigin origin;
    std::string notice;
    bool problem;
  };
  const std::vector<Case> cases{
      {signin::OpenDcvLink{"dcv://desk.example:8443/#s-1", request(true)}, false, desk_notice,
       "Design desk is opening in the DCV client.", false},
      {signin::OpenDcvLink{"https://desk.example/", request(false)}, false, portal_notice,
       "Tavren will not open the DCV link: it does not begin dcv://.", true},
      {signin::OpenDcvLink{"dcv://desk.example/ ; rm -rf ~", request(false)}, false, portal_notice,
       "Tavren will not open the DCV link: the address has characters a link does not.", true},
      {signin::OpenDcvLink{"dcv://desk.example/", request(false)}, true, portal_notice,
       shell_.name() + " could not open the DCV link. Is the DCV client installed?", true},
      {signin::OpenTicketLink{"https://portal.example/t", request(false)}, false, portal_notice,
       "The portal answered with something that is not a ticket link, so Tavren did not open it.",
       true},
      {signin::OpenTicketLink{good_link, request(true)}, false, desk_notice,
       "Session starting for Desk.", false},
  };
  for (const Case& c : cases) {
    const SessionOrigin& origin = c.origin;
    shell_.fails = c.shell_fails;
    shell_.opened.clear();
    app_->notices.clear();
    app_->account.outcomes.push_back(c.outcome);
    frame();
    const Notice* notice = app_->notices.find(origin);
    ASSERT_NE(notice, nullptr) << c.notice;
    EXPECT_EQ(*notice, (Notice{c.notice, c.problem}));
    const auto* dcv = std::get_if<signin::OpenDcvLink>(&c.outcome);
    EXPECT_EQ(shell_.opened, dcv != nullptr && !c.problem ? std::vector<std::string>{dcv->link}
                                                          : std::vector<std::string>{})
        << c.notice;
  }
  // The DCV open and the viewer's start both count as the entry's use.
  EXPECT_EQ(app_->settings.connections.at("c-1").last_used_unix_ms, kNow);
  ASSERT_EQ(app_->launched.size(), 1u);
  ASSERT_TRUE(app_->launched[0].ticket_file);
  EXPECT_EQ(app_->launched[0].ticket_file->parent_path(), dir_ / "tickets");
  ASSERT_TRUE(frames_until_viewers_end());
}

TEST_F(LauncherFrameTest, AnIdleWindowAsksForNoRepaintARunningViewerForOneIn500ms) {
  frames_until_settled();
  EXPECT_FALSE(control_.repaint);
  hold_viewers();
  control_.dropped = good_ticket();
  frame();
  frames_until_settled();
  control_.repaint.reset();
  frame();
  EXPECT_EQ(control_.repaint, 500ms);
  release_viewers();
  ASSERT_TRUE(frames_until_viewers_end());
  frames_until_settled();
  control_.repaint.reset();
  frame();
  EXPECT_FALSE(control_.repaint);
}

TEST_F(LauncherFrameTest, WindowKeysInTheirOrder) {
  ui_.press(SDL_SCANCODE_F1);
  frame();
  EXPECT_TRUE(app_->pages.shortcuts_open);
  // The overlay is laid out in its first frame and drawn from the second.
  frame();
  frame();
  app_->pages.view = EditorPage{};
  ui_.press(SDL_SCANCODE_ESCAPE);
  frame();
  // The overlay first; the editor stays.
  EXPECT_FALSE(app_->pages.shortcuts_open);
  EXPECT_TRUE(std::holds_alternative<EditorPage>(app_->pages.view));
  frame();
  // A dialog over the editor: Esc closes the dialog, and only the next leaves the editor.
  app_->pages.connect_dialog = ConnectDialog{};
  frame();
  frame();
  ui_.press(SDL_SCANCODE_ESCAPE);
  frame();
  EXPECT_FALSE(app_->pages.connect_dialog);
  EXPECT_TRUE(std::holds_alternative<EditorPage>(app_->pages.view));
  frame();
  ui_.press(SDL_SCANCODE_ESCAPE);
  frame();
  EXPECT_TRUE(std::holds_alternative<ListPage>(app_->pages.view));

  ImGui::GetIO().KeyCtrl = true;
  ui_.press(SDL_SCANCODE_COMMA);
  frame();
  EXPECT_TRUE(std::holds_alternative<SettingsPage>(app_->pages.view));
  frame();
  ui_.press(SDL_SCANCODE_N);
  frame();
  ASSERT_TRUE(std::holds_alternative<EditorPage>(app_->pages.view));
  EXPECT_EQ(std::get<EditorPage>(app_->pages.view).connection, client_settings::Connection{});
  frame();
  // The editor's name field holds the focus and would take the "/": the settings page has
  // no text field.
  ui_.press(SDL_SCANCODE_COMMA);
  frame();
  ImGui::GetIO().KeyCtrl = false;
  frame();
  ui_.press(SDL_SCANCODE_SLASH);
  frame();
  EXPECT_TRUE(std::holds_alternative<ListPage>(app_->pages.view));
  // The list's filter field took the request in the same frame, and holds the focus.
  EXPECT_FALSE(app_->desktops.focus_filter);
  frame();
  frame();
  EXPECT_TRUE(ImGui::GetIO().WantTextInput);
}

// The overlay takes the Esc that hides it: the field being typed in keeps its text and the
// keyboard, where Esc alone would drop the edit.
TEST_F(LauncherFrameTest, EscThatHidesTheOverlayLeavesTheFieldBeingTypedIn) {
  app_->pages.view = editor::open_connection_editor({});
  frame();
  frame();
  ImGui::GetIO().AddInputCharacter('X');
  frame();
  const ImGuiID field = ImGui::GetActiveID();
  ASSERT_NE(field, 0u);
  ui_.press(SDL_SCANCODE_F1);
  frame();
  ui_.press(SDL_SCANCODE_ESCAPE);
  frame();
  EXPECT_FALSE(app_->pages.shortcuts_open);
  frame();
  ASSERT_TRUE(std::holds_alternative<EditorPage>(app_->pages.view));
  EXPECT_EQ(std::get<EditorPage>(app_->pages.view).connection.name, "X");
  EXPECT_EQ(ImGui::GetActiveID(), field);
}

TEST_F(LauncherFrameTest, ClosingTheTicketDialogDropsItsNoticeSoItStaysClosed) {
  app_->tickets.pending = missing();
  frame();
  frame();
  ASSERT_TRUE(app_->pages.ticket_dialog_open);
  // Frames come without input until the backdrop has darkened, and then stop.
  int frames = 0;
  for (; frames < 60 && GImGui->DimBgRatio < 1.0f; ++frames) {
    ASSERT_TRUE(control_.repaint);
    EXPECT_LE(*control_.repaint, 16ms);
    control_.repaint.reset();
    frame();
  }
  EXPECT_LT(frames, 60);
  control_.repaint.reset();
  frame();
  EXPECT_FALSE(control_.repaint);
  ui_.press(SDL_SCANCODE_ESCAPE);
  frame();
  EXPECT_FALSE(app_->pages.ticket_dialog_open);
  EXPECT_EQ(ticket_notice(), "<none>");
  frame();
  EXPECT_FALSE(app_->pages.ticket_dialog_open);
  EXPECT_TRUE(GImGui->OpenPopupStack.empty());
}

TEST_F(LauncherFrameTest, RegainingTheFocusReloadsTheSettings) {
  client_settings::Connection desk;
  desk.id = "c-1";
  desk.name = "Desk";
  ASSERT_TRUE(client_settings::save_connection(desk).ok());
  frame();
  EXPECT_TRUE(app_->settings.connections.empty());
  control_.focused = true;
  frame();
  EXPECT_EQ(app_->settings.connections.count("c-1"), 1u);
}

// The faces drawn are the embedded ones, each at its weight: a known string's width follows
// the fonts' own advances (ImGui scales a face by its ascent less descent), which ImGui's
// bitmap default font would not give.
TEST_F(LauncherFrameTest, TheEmbeddedFacesAreTheOnesDrawn) {
  frame();  // the atlas is made for the first frame
  const auto width = [](style::TextRole role) {
    ImFont* face = style::font(role);
    return face->CalcTextSizeA(face->FontSize, FLT_MAX, 0.0f, "Tavren launcher").x;
  };
  // Advances of "Tavren launcher" over ascent less descent, from the subset files.
  EXPECT_NEAR(width(style::TextRole::Body), 15.0f * 7164.0f / 1088.0f, 1.0f);
  EXPECT_NEAR(width(style::TextRole::DialogTitle), 20.0f * 7440.0f / 1088.0f, 1.0f);
  EXPECT_NEAR(width(style::TextRole::Wordmark), 16.0f * 20865.0f / 2912.0f, 1.0f);
  EXPECT_EQ(ImGui::GetIO().FontDefault, style::font(style::TextRole::Body));
}

// Zoomed, each face is rasterised at the larger size and still measures in points, so the
// pages lay out as before and the renderer's larger points meet sharp glyphs.
TEST(LauncherFonts, AZoomedAtlasHoldsLargerGlyphsMeasuredInPoints) {
  tavren::testing::HeadlessUi ui;
  const auto measure = [](style::TextRole role) {
    ImFont* face = style::font(role);
    return std::pair(face->FontSize,
                     face->CalcTextSizeA(face->FontSize, FLT_MAX, 0.0f, "Tavren launcher").x);
  };
  const auto glyph_texels = [](style::TextRole role) {
    const ImFontGlyph* glyph = style::font(role)->FindGlyph('T');
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    return (glyph->V1 - glyph->V0) * float(atlas.TexHeight);
  };
  ImGuiIO& io = ImGui::GetIO();
  style::install_fonts(io);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  const auto body = measure(style::TextRole::Body);
  const auto mono = measure(style::TextRole::Monospace);
  const float body_texels = glyph_texels(style::TextRole::Body);

  style::install_fonts(io, 2.0f);
  io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  EXPECT_FLOAT_EQ(measure(style::TextRole::Body).first, body.first);
  EXPECT_NEAR(measure(style::TextRole::Body).second, body.second, 0.5f);
  EXPECT_NEAR(measure(style::TextRole::Monospace).second, mono.second, 0.5f);
  EXPECT_NEAR(glyph_texels(style::TextRole::Body), 2.0f * body_texels, 2.0f);
  EXPECT_EQ(io.FontDefault, style::font(style::TextRole::Body));
}

}  // namespace
}  // namespace tavren::desktop
