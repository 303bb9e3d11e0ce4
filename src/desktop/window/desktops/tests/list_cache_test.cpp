// The desktops list keeps its rows between frames. These tests show that it never shows
// what it kept once something it shows has changed, and that the rows it passes over out of
// view keep the places and the Tab order they would have if drawn.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <bit>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include "client_settings/launcher_updates.hpp"
#include "client_settings/settings_file.hpp"
#include "desktop/window/desktops/row_card.hpp"
#include "desktop/window/tests/launcher_fixture.hpp"
#include "desktop/window/tests/ticket_fixtures.hpp"
#include "desktop/window/tickets/open_ticket.hpp"

namespace tavren::desktop {
namespace {

using client_settings::Connection;
using portal::Desktop;

constexpr const char* kCachePortal = "https://portal.example";

// Answers list requests with the list the test sets, and holds connects until released.
class ListPortal final : public signin::AccountPortal {
 public:
  Result<portal::SignedIn> sign_in(std::string_view, const signin::Pkce&,
                                   const signin::CancelFlag&) override {
    return Error("not in this test");
  }
  Result<std::vector<Desktop>> list_hosts(const portal::SignedIn&) override {
    std::lock_guard lock(mutex_);
    return desktops_;
  }
  Result<portal::ConnectTarget> connect(const portal::SignedIn&, std::string_view) override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !hold_connects_; });
    return portal::portal_message_error("The portal is busy just now.");
  }
  Result<portal::SignedIn> renew(const portal::SignedIn&) override {
    return Error("not in this test");
  }
  void sign_out(const portal::SignedIn&, bool) override {}

  void set_list(std::vector<Desktop> desktops) {
    std::lock_guard lock(mutex_);
    desktops_ = std::move(desktops);
  }
  void release_connects() {
    std::lock_guard lock(mutex_);
    hold_connects_ = false;
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<Desktop> desktops_;
  bool hold_connects_ = true;
};

Desktop listed(std::string host, std::string name) {
  return Desktop{std::move(host), {}, std::move(name), "vesk", true, {}};
}

// Everything a frame drew: each draw list's vertices, indices and commands.
std::vector<std::uint32_t> picture() {
  std::vector<std::uint32_t> out;
  const auto put = [&](float value) { out.push_back(std::bit_cast<std::uint32_t>(value)); };
  const ImDrawData* data = ImGui::GetDrawData();
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList& list = *data->CmdLists[n];
    for (const ImDrawVert& vertex : list.VtxBuffer) {
      put(vertex.pos.x);
      put(vertex.pos.y);
      put(vertex.uv.x);
      put(vertex.uv.y);
      out.push_back(vertex.col);
    }
    for (const ImDrawIdx index : list.IdxBuffer)
      out.push_back(index);
    for (const ImDrawCmd& command : list.CmdBuffer) {
      put(command.ClipRect.x);
      put(command.ClipRect.y);
      put(command.ClipRect.z);
      put(command.ClipRect.w);
      out.push_back(command.ElemCount);
      out.push_back(command.IdxOffset);
      out.push_back(command.VtxOffset);
    }
  }
  return out;
}

class ListCacheTest : public LauncherFixture {
 protected:
  void SetUp() override {
    LauncherFixture::SetUp();
    app_->account.portal = portal_;
    // The signed-in portal's root is trusted already, so the page fetches nothing.
    client_settings::TrustedRoot root;
    root.source = std::string(kCachePortal) + "/ca.pem";
    app_->trust.trust_list_cache = trust::WindowTrustList{{root}, std::nullopt};
  }

  void sign_in(std::vector<Desktop> desktops) {
    portal_->set_list(std::move(desktops));
    app_->account.signed_in = portal::SignedIn{kCachePortal, "token",          "acme",      "ada",
                                               kNow,         kNow + 3'600'000, std::nullopt};
    // The frame asks for the list at once.
    ASSERT_TRUE(frames_until([&] { return app_->account.desktops.has_value(); }));
  }

  void save(Connection entry) {
    ASSERT_TRUE(client_settings::save_connection(entry).ok());
    app_->settings = client_settings::load_client_settings();
  }

  static Connection entry(std::string id, std::string name, std::string desktop,
                          std::optional<std::string> portal, std::string tenant,
                          std::uint64_t last_used) {
    Connection made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.desktop = std::move(desktop);
    made.portal = std::move(portal);
    made.tenant = std::move(tenant);
    made.broker = made.portal ? "" : "broker.internal:4433";
    made.last_used_unix_ms = last_used;
    return made;
  }

  bool frames_until(const std::function<bool()>& done) {
    return tavren::testing::wait_until(
        [&] {
          frame();
          return done();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(2));
  }

  ImGuiWindow* scroll_area() const {
    for (ImGuiWindow* window : GImGui->Windows) {
      if (std::string_view(window->Name).find("/scroll") != std::string_view::npos) return window;
    }
    return nullptr;
  }

  // Thirty portal desktops and thirty saved connections: far more than a window shows.
  void fill_long_list() {
    std::vector<Desktop> desktops;
    for (int n = 0; n < 30; ++n)
      desktops.push_back(listed(fmt::format("host-{}", n), fmt::format("Desk {}", n)));
    sign_in(desktops);
    client_settings::Settings settings = client_settings::load_client_settings();
    for (int n = 0; n < 30; ++n) {
      const Connection made = entry(fmt::format("c-{:02}", n), fmt::format("Saved {}", n),
                                    fmt::format("lab-{}", n), std::nullopt, "acme", kNow - 1000);
      settings.connections[made.id] = made;
    }
    app_->settings = std::move(settings);
  }

  // A key pressed for one frame, and the frame after it, in which ImGui has acted on it.
  void press_and_settle(SDL_Scancode key) {
    ui_.press(key);
    frame();
    frame();
  }

  void layout(float height) {
    ImGui::GetIO().DisplaySize = ImVec2(1100.0f, height);
    frame();
    frame();
  }

  std::shared_ptr<ListPortal> portal_ = std::make_shared<ListPortal>();
};

// One change to the window's state after another. Each shows up in the very frame that
// follows it (or, for the portal's work, in the frame that collects it), and that frame is
// exactly the frame drawn with nothing kept.
TEST_F(ListCacheTest, EveryChangeShowsInTheNextFrameAsARebuildWouldDrawIt) {
  // Room for every row, so that no frame waits for the last one's scroll range.
  ImGui::GetIO().DisplaySize = ImVec2(1100.0f, 1600.0f);
  save(entry("a", "Alpha", "h1", kCachePortal, "acme", kNow - 1000));
  save(entry("b", "Beta", "lab-2", std::nullopt, "acme", kNow - 5000));
  sign_in({listed("h1", "Desk one"), listed("h2", "Desk two")});
  const std::string hold = (dir_ / "hold").string();

  struct Change {
    const char* what;
    std::function<void()> make;
    std::function<bool()> landed = [] { return true; };
  };
  const std::vector<Change> changes{
      {"a filter is typed", [&] { app_->desktops.filter_text = "be"; }},
      {"the filter is cleared", [&] { app_->desktops.filter_text.clear(); }},
      {"a connection is saved", [&] { save(entry("c", "Gamma", "lab-3", std::nullopt, "", 0)); }},
      {"a connection is renamed",
       [&] { save(entry("b", "Bravo", "lab-2", std::nullopt, "acme", kNow - 5000)); }},
      {"a connection is used, which moves it up",
       [&] { save(entry("c", "Gamma", "lab-3", std::nullopt, "", kNow - 100)); }},
      {"a connection stops naming a listed desktop",
       [&] { save(entry("a", "Alpha", "h9", kCachePortal, "acme", kNow - 1000)); }},
      {"the portal lists other desktops",
       [&] {
         portal_->set_list({listed("h9", "Desk nine"), listed("h2", "Desk two")});
         signin::request_desktop_list(app_->account, false, clock_.monotonic_now());
       },
       [&] { return !app_->account.list_task; }},
      {"another tenant is signed in", [&] { app_->account.signed_in->tenant = "beta"; }},
      {"a deployment is chosen",
       [&] { app_->desktops.chosen_deployment = "https://other.example"; }},
      {"all deployments again", [&] { app_->desktops.chosen_deployment.reset(); }},
      {"a minute passes",
       [&] {
         clock_.set_wall(std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow)) +
                         std::chrono::minutes(1));
       }},
      {"a notice is stored under a saved connection",
       [&] {
         app_->notices.set(ConnectionOrigin{"b"}, Notice{"Bravo needs a tenant.", true});
       }},
      {"a connect starts",
       [&] {
         signin::start_portal_connect(app_->account, {"h2", "Desk two", std::nullopt});
       }},
      {"the connect ends", [&] { portal_->release_connects(); },
       [&] { return !app_->account.connecting; }},
      {"a viewer this window started reaches a listed desktop",
       [&] {
         env_.set("STUB_VIEWER_HOLD", hold);
         const auto ticket = dir_.write(
             "h2.tavren", tavren::testing::envelope_json(
                              tavren::testing::descriptor_json("h2", "Desk two", kNow + 600'000)));
         ASSERT_EQ(open_ticket_input(*app_, ticket.string()), OpenOutcome::Launched);
         // Its confirmation would open the ticket dialog over the list.
         app_->notices.remove(TicketOrigin{});
       }},
      {"that viewer ends",
       [&] {
         release_viewers();
         env_.unset("STUB_VIEWER_HOLD");
       },
       [&] { return app_->launched.empty(); }},
      {"signed out", [&] { signin::sign_out(app_->account); }},
  };

  for (const Change& change : changes) {
    frame();
    frame();
    const std::vector<std::uint32_t> before = picture();
    change.make();
    // The moment of the frame that shows the change, for the chip that pulses with it.
    double time = 0;
    const auto step = [&] {
      time = GImGui->Time;
      frame();
    };
    step();
    ASSERT_TRUE(tavren::testing::wait_until(
        [&] {
          if (change.landed()) return true;
          step();
          return false;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(2)))
        << change.what;
    const std::vector<std::uint32_t> after = picture();
    // The same frame again, at the same moment, with nothing kept.
    app_->desktops.rows = DesktopListCache{};
    GImGui->Time = time;
    frame();
    EXPECT_NE(after, before) << change.what << ": the change does not show";
    EXPECT_EQ(after, picture()) << change.what << ": the page showed what it had kept";
  }
}

// A long list in a window of its usual size, where most rows are passed over, and in one
// tall enough to draw them all: the same room, the same rows under the pointer once
// scrolled, and the same Tab order.
TEST_F(ListCacheTest, RowsPassedOverKeepTheirPlacesAndTabOrder) {
  fill_long_list();
  // Which item is under the pointer at a point of the scroll area's content.
  const auto under_pointer = [&](float content_y) {
    ImGuiWindow* area = scroll_area();
    ImGui::GetIO().MousePos = ImVec2(area->Pos.x + 60.0f, area->Pos.y + content_y - area->Scroll.y);
    frame();
    const ImGuiID id = GImGui->HoveredId;
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return id;
  };
  const auto tab_stops = [&] {
    std::vector<ImGuiID> stops;
    for (int n = 0; n < 40; ++n) {
      press_and_settle(SDL_SCANCODE_TAB);
      stops.push_back(GImGui->NavId);
    }
    GImGui->NavId = 0;
    GImGui->NavDisableMouseHover = false;
    return stops;
  };

  layout(9000.0f);
  ImGuiWindow* area = scroll_area();
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->ScrollMax.y, 0.0f) << "every row is in view";
  const float room = area->ContentSize.y;
  std::vector<float> probes;
  std::vector<ImGuiID> drawn;
  for (float y = 500.0f; y < room - 100.0f; y += 397.0f) {
    const ImGuiID id = under_pointer(y);
    if (id == 0) continue;
    probes.push_back(y);
    drawn.push_back(id);
  }
  ASSERT_GE(probes.size(), 10u);
  const std::vector<ImGuiID> tall_tabs = tab_stops();

  layout(720.0f);
  area = scroll_area();
  EXPECT_EQ(area->ContentSize.y, room);
  ASSERT_GT(area->ScrollMax.y, 0.0f);
  for (std::size_t n = 0; n < probes.size(); ++n) {
    // The probe near the middle of the view, whatever lies above it.
    area->Scroll.y = std::clamp(probes[n] - 300.0f, 0.0f, area->ScrollMax.y);
    frame();
    EXPECT_EQ(under_pointer(probes[n]), drawn[n]) << "at " << probes[n];
  }
  area->Scroll.y = 0.0f;
  frame();
  EXPECT_EQ(tab_stops(), tall_tabs);
}

// The arrow keys walk the list in a window of its usual size as they do when every row is
// drawn, down to the last row and back up, scrolling each row they reach into view; End and
// Page Down reach rows far out of view.
TEST_F(ListCacheTest, UpAndDownReachEveryRowAndBringItIntoView) {
  fill_long_list();
  const auto arrow_stops = [&](SDL_Scancode key, int count) {
    std::vector<ImGuiID> stops;
    for (int n = 0; n < count; ++n) {
      press_and_settle(key);
      stops.push_back(GImGui->NavId);
      const ImGuiWindow* area = scroll_area();
      if (GImGui->NavWindow != area) {
        ADD_FAILURE() << "step " << n << " left the list";
        break;
      }
      const float top = area->NavRectRel[0].Min.y + area->DC.CursorStartPos.y;
      const float bottom = area->NavRectRel[0].Max.y + area->DC.CursorStartPos.y;
      EXPECT_GE(top, area->InnerClipRect.Min.y - 0.5f) << "step " << n << " is above the view";
      EXPECT_LE(bottom, area->InnerClipRect.Max.y + 0.5f) << "step " << n << " is below the view";
    }
    return stops;
  };
  // From the filter, which the first Tab reaches.
  const auto walk = [&] {
    press_and_settle(SDL_SCANCODE_TAB);
    const ImGuiID first = GImGui->NavId;
    std::vector<ImGuiID> down = arrow_stops(SDL_SCANCODE_DOWN, 70);
    const std::vector<ImGuiID> up = arrow_stops(SDL_SCANCODE_UP, 70);
    down.insert(down.begin(), first);
    down.insert(down.end(), up.begin(), up.end());
    GImGui->NavId = 0;
    GImGui->NavDisableMouseHover = false;
    scroll_area()->Scroll.y = 0.0f;
    frame();
    return down;
  };

  layout(9000.0f);
  ASSERT_EQ(scroll_area()->ScrollMax.y, 0.0f) << "every row is in view";
  const std::vector<ImGuiID> tall = walk();
  // Going down from the filter: the button beside it, then each of the sixty rows once.
  ASSERT_EQ(std::set<ImGuiID>(tall.begin(), tall.begin() + 71).size(), 62u);
  const ImGuiID last_row = tall[61];

  layout(720.0f);
  ASSERT_GT(scroll_area()->ScrollMax.y, 0.0f);
  EXPECT_EQ(walk(), tall);

  // End reaches the last row; Page Down, from the top, a view further down each time.
  press_and_settle(SDL_SCANCODE_TAB);
  EXPECT_EQ(arrow_stops(SDL_SCANCODE_END, 1), std::vector<ImGuiID>{last_row});
  arrow_stops(SDL_SCANCODE_HOME, 1);
  for (int page = 0; page < 3; ++page) {
    const float before = scroll_area()->Scroll.y;
    arrow_stops(SDL_SCANCODE_PAGEDOWN, 1);
    if (page > 0) {
      EXPECT_GT(scroll_area()->Scroll.y, before + 400.0f) << "page " << page;
    }
  }
}

TEST(RowsOutOfView, CountsTheRowsWhollyAboveOrAllWhenTheFirstStartsBelow) {
  struct Case {
    float top;
    std::size_t expected;
  };
  // Rows 50 high, 60 apart, a view from 100 to 400, ten rows at most.
  const Case cases[] = {
      {401.0f, 10},   // the first starts below the view: all of them
      {400.0f, 0},    // starting on its lower edge is in view
      {50.0f, 0},     // ending on its top edge too
      {49.5f, 1},     // the first ends just above it, the second (at 109.5) is in view
      {-10.0f, 1},    // the second ends on the top edge
      {-10.5f, 2},    // and now just above it
      {-300.0f, 6},   // the sixth ends at 50, the seventh at 110
      {-900.0f, 10},  // all of them above: the count stops at ten
      {-5000.5f, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows_out_of_view(c.top, 50.0f, 60.0f, 100.0f, 400.0f, 10), c.expected) << c.top;
  }
  EXPECT_EQ(rows_out_of_view(-300.0f, 50.0f, 60.0f, 100.0f, 400.0f, 3), 3u);
}

// A desktop the portal says is connecting pulses its chip, which moves with time alone: while
// it shows, every frame asks for the next soon, though nothing else repaints; once it is gone
// the window goes quiet again.
TEST_F(ListCacheTest, AConnectingChipAsksForTheNextFrameWhileItShows) {
  Desktop connecting = listed("h1", "Desk one");
  connecting.session = portal::InUse{true, "", true};
  const auto list_becomes = [&](std::vector<Desktop> desktops) {
    portal_->set_list(std::move(desktops));
    signin::request_desktop_list(app_->account, false, clock_.monotonic_now());
    ASSERT_TRUE(frames_until([&] { return !app_->account.list_task; }));
  };
  sign_in({listed("h1", "Desk one")});
  frames_until_settled();

  list_becomes({connecting});
  for (int n = 0; n < 5; ++n) {
    control_.repaint.reset();
    frame();
    ASSERT_TRUE(control_.repaint.has_value()) << "frame " << n;
    EXPECT_LE(*control_.repaint, std::chrono::milliseconds(16)) << "frame " << n;
  }

  list_becomes({listed("h1", "Desk one")});
  frames_until_settled();
}

}  // namespace
}  // namespace tavren::desktop
