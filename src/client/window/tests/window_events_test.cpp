/*
 * Drives the viewer's window event handlers with a fake event loop and fake presenters, without a
 * real window. Each test makes the app, resumes it so that the main window exists, sends events by
 * window id, and then reads what came out: commands for the session, exit requests to the loop,
 * log lines and calls on the presenter. The main window and a monitor window get the same events
 * but are held to different rules on repeated sizes, failed resizes and closing. The order matters
 * throughout, since events sent before the first resume are dropped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/window/tests/viewer_handlers_fixture.hpp"

namespace tavren::client {
namespace {

using ::testing::ElementsAre;
using testing::FakePresenter;
using ::testing::IsEmpty;
using testing::ViewerHandlersTest;

constexpr std::string_view kResizedLine =
    "client: window resized; telling the host its new render target";

// Keeps the order and the repeats of the commands, so a size that was sent twice fails a test that
// expects it once.
std::vector<media::RenderTarget> render_targets(const std::vector<SessionCommand>& commands) {
  std::vector<media::RenderTarget> out;
  for (const auto& command : commands) {
    if (const auto* target = std::get_if<media::RenderTarget>(&command)) out.push_back(*target);
  }
  return out;
}

using WindowEventsTest = ViewerHandlersTest;

TEST_F(WindowEventsTest, TheFirstResumeMakesTheWindowAndStartsTheSessionOnce) {
  struct Case {
    std::string name;
    std::optional<DisplayRect> display;
    // The size the session is started with: the display's own, here 4480 - 1920 = 2560 by 1440 - 0
    // = 1440, or the window's 1280x720 when the display is unknown or has a zero side.
    std::pair<uint32_t, uint32_t> asked;
    // The log gives the display as it was read, even where the size asked for falls back: "1920x0"
    // without a height, "0x0" without a display.
    std::string monitor;
  };
  const std::vector<Case> cases{
      {"a display of its own", DisplayRect{1920, 0, 4480, 1440}, {2560, 1440}, "2560x1440"},
      {"a display with no height", DisplayRect{0, 0, 1920, 0}, {1280, 720}, "1920x0"},
      {"a display that cannot be read", std::nullopt, {1280, 720}, "0x0"},
  };
  for (const Case& c : cases) {
    // A fresh loop and log for each case, so that the counts of one window and one line below are
    // not added up over the cases.
    loop_ = {};
    log_.clear();
    loop_.display = c.display;
    std::vector<std::pair<uint32_t, uint32_t>> started;
    make_app(true, [&](WindowStart start) {
      started.emplace_back(start.display.width, start.display.height);
    });
    handle_resumed(*app_, loop_);
    // The second resume must change nothing: one window, one start and one log line are expected
    // after both.
    handle_resumed(*app_, loop_);

    ASSERT_EQ(loop_.made.size(), 1u) << c.name;
    EXPECT_EQ(loop_.made[0].title, "Tavren \u2014 desk-1");
    EXPECT_EQ(loop_.made[0].width, 1280u);
    EXPECT_EQ(loop_.made[0].height, 720u);
    EXPECT_NE(loop_.made[0].icon, nullptr) << "every viewer window shows the icon";
    EXPECT_THAT(started, ElementsAre(c.asked)) << c.name;
    // The render target follows the window, not the display, so it is 1280x720 in all three cases.
    EXPECT_EQ(session_->render_target.load(), (std::pair<uint32_t, uint32_t>{1280, 720}));
    EXPECT_NE(app_->presenter(), nullptr);
    EXPECT_NE(app_->menu_bar().bar(), nullptr);
    EXPECT_EQ(app_->menu_bar().window(), main_window().id());
    const auto lines = log_.with_message(
        "client: the render target is the WINDOW; the monitor is what MATCH THE DISPLAY would "
        "use");
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].field("window"), "1280x720");
    EXPECT_EQ(lines[0].field("monitor"), c.monitor);
    EXPECT_EQ(lines[0].field("scale_factor"), "1");
    EXPECT_EQ(lines[0].field("asking_host_for"),
              fmt::format("{}x{}", c.asked.first, c.asked.second));
  }
}

TEST_F(WindowEventsTest, AMenuBarThatCannotBeAttachedLeavesAWorkingWindow) {
  loop_.refuse_menu_bar = true;
  resumed_app();
  EXPECT_EQ(app_->menu_bar().bar(), nullptr);
  EXPECT_FALSE(app_->menu_bar().window());
  ASSERT_TRUE(app_->menu_bar().items()) << "the items stay, though they never produce events";
  const auto warnings = log_.with_message("menu bar unavailable: the bar was refused");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, log::Level::Warn);

  // Resizing and drawing must go on working without a bar. The last number of the render target is
  // the monitor, 0 for the main window.
  event(window_event::Resized{{1024, 600}});
  EXPECT_THAT(render_targets(commands()), ElementsAre(media::RenderTarget{1024, 600, 0}));
  event(window_event::RedrawRequested{});
  EXPECT_FALSE(main_presenter().presented.empty()) << "the status picture is drawn";
}

TEST_F(WindowEventsTest, TheHostHearsOfEachNewSizeOnceAndOfNoZeroSize) {
  resumed_app();
  // Of these seven reports two reach the host. The first 1280x720 is sent although the window was
  // made at that size, its repeat is not, and after the zero size the same 1280x720 is still no
  // news. The 0x600 is dropped for its one zero side, then 800x600 is sent once.
  const std::vector<PhysicalSize> sizes{{1280, 720}, {1280, 720}, {0, 0},    {1280, 720},
                                        {0, 600},    {800, 600},  {800, 600}};
  for (const PhysicalSize size : sizes)
    event(window_event::Resized{size});
  EXPECT_THAT(render_targets(commands()),
              ElementsAre(media::RenderTarget{1280, 720, 0}, media::RenderTarget{800, 600, 0}));
  EXPECT_EQ(log_.with_message(kResizedLine).size(), 2u);
  EXPECT_EQ(session_->render_target.load(), (std::pair<uint32_t, uint32_t>{800, 600}));
  // The surface follows every report; the presenter leaves it alone for a zero side.
  EXPECT_EQ(main_presenter().resizes.size(), sizes.size());

  // A monitor window's sizes all go to the host, but for a zero one.
  FakePresenter& monitor_presenter = add_monitor_window(900, 2);
  // Four reports give three targets: unlike the main window, a monitor window sends a repeated
  // size again.
  for (const PhysicalSize size : {PhysicalSize{640, 480}, {640, 480}, {0, 0}, {640, 480}})
    handle_window_event(*app_, loop_, 900, window_event::Resized{size});
  EXPECT_THAT(render_targets(commands()),
              ElementsAre(media::RenderTarget{640, 480, 2}, media::RenderTarget{640, 480, 2},
                          media::RenderTarget{640, 480, 2}));
  EXPECT_EQ(monitor_presenter.resizes.size(), 4u);
}

TEST_F(WindowEventsTest, ASurfaceThatCannotFollowEndsTheMainWindowAndOnlyLogsAMonitors) {
  resumed_app();
  FakePresenter& monitor_presenter = add_monitor_window(900, 2);
  monitor_presenter.fail_resizes = "out of memory";
  handle_window_event(*app_, loop_, 900, window_event::Resized{{640, 480}});
  // The presenter is still set to fail here, so the single error counted below shows that a zero
  // size raises none.
  handle_window_event(*app_, loop_, 900, window_event::Resized{{0, 0}});
  const auto monitor_failures = log_.with_message("resize failed on an additional monitor");
  ASSERT_EQ(monitor_failures.size(), 1u) << "a minimised window asks nothing of its surface";
  EXPECT_EQ(monitor_failures[0].level, log::Level::Error);
  EXPECT_EQ(monitor_failures[0].field("monitor"), "2");
  EXPECT_EQ(monitor_failures[0].field("error"), "the window surface: out of memory");
  EXPECT_THAT(render_targets(commands()), ElementsAre(media::RenderTarget{640, 480, 2}))
      << "the host still hears of the size";
  EXPECT_EQ(loop_.exits, 0);
  ASSERT_EQ(app_->monitors().size(), 1u) << "the window stays";
  // Once the surface works again the next size reaches it, so one failure does not cut the monitor
  // window off.
  monitor_presenter.fail_resizes.reset();
  handle_window_event(*app_, loop_, 900, window_event::Resized{{800, 600}});
  EXPECT_EQ(monitor_presenter.surface_size(), (std::pair<uint32_t, uint32_t>{800, 600}));

  main_presenter().fail_resizes = "out of memory";
  // The zero size comes first, while resizes already fail, to show that only the real size after
  // it ends the loop.
  event(window_event::Resized{{0, 0}});
  EXPECT_EQ(loop_.exits, 0) << "a minimised window asks nothing of its surface";
  event(window_event::Resized{{1024, 600}});
  EXPECT_EQ(loop_.exits, 1);
  const auto failures = log_.with_message("resize failed: the window surface: out of memory");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].level, log::Level::Error);

  // The redraw that finds the window at another size than its surface stops there too.
  loop_.exits = 0;
  // The fake window changes size without a Resized event, so the redraw itself has to notice and
  // try the resize, which still fails.
  main_window().inner = {1100, 650};
  event(window_event::RedrawRequested{});
  EXPECT_EQ(loop_.exits, 1);
  EXPECT_TRUE(main_presenter().presented.empty()) << "nothing drawn after the failure";
}

// Follows one app from before its window exists to its close, checking that each event changes the
// state of the window it names.
TEST_F(WindowEventsTest, EventsGoToTheWindowTheyNameAndNowhereBeforeTheFirstResume) {
  make_app();
  handle_window_event(*app_, loop_, 101, window_event::Resized{{800, 600}});
  handle_window_event(*app_, loop_, 101, window_event::CloseRequested{});
  EXPECT_THAT(commands(), IsEmpty());
  EXPECT_EQ(loop_.exits, 0);

  handle_resumed(*app_, loop_);
  event(window_event::Focused{true});
  EXPECT_TRUE(app_->focus().main_focused());
  EXPECT_TRUE(app_->focus().changed());
  const Modifiers ctrl_alt{false, true, true, false};
  event(window_event::ModifiersChanged{ctrl_alt});
  EXPECT_EQ(app_->keys().modifiers(), ctrl_alt);
  // Entering must leave this position in place and leaving must clear it, so it is set before both
  // events.
  app_->pointer().moved_to(10.0f, 20.0f);
  event(window_event::PointerEntered{});
  EXPECT_TRUE(app_->pointer().position());
  event(window_event::PointerLeft{});
  EXPECT_FALSE(app_->pointer().position());

  add_monitor_window(900, 2);
  (void)app_->focus().take_changed();
  // The change flag left by the main window's focus was taken just above, so a flag found after
  // this event comes from the monitor window.
  handle_window_event(*app_, loop_, 900, window_event::Focused{true});
  EXPECT_TRUE(app_->monitors()[0].focused);
  EXPECT_TRUE(app_->monitors()[0].cursor_reapply);
  EXPECT_TRUE(app_->focus().changed());
  // Cleared by hand, so the next two checks show that leaving does not ask for the cursor again
  // and entering does.
  app_->monitors()[0].cursor_reapply = false;
  handle_window_event(*app_, loop_, 900, window_event::PointerLeft{});
  EXPECT_FALSE(app_->monitors()[0].cursor_reapply);
  handle_window_event(*app_, loop_, 900, window_event::PointerEntered{});
  EXPECT_TRUE(app_->monitors()[0].cursor_reapply);

  // Closing a monitor window removes it and records its monitor as closed, without ending the
  // loop. Closing the main window, at the end, asks for the exit.
  handle_window_event(*app_, loop_, 900, window_event::CloseRequested{});
  EXPECT_THAT(app_->monitors(), IsEmpty());
  EXPECT_THAT(app_->monitors().closed_monitors(), ElementsAre(2));
  // The logged message has a run of 22 spaces in its middle, and the text looked up here has to
  // carry the same run.
  const auto closing = log_.with_message(
      "session: closing the window for an additional monitor; it stays closed for" +
      std::string(22, ' ') + "this session, and the host keeps sending it until the next connect");
  ASSERT_EQ(closing.size(), 1u);
  EXPECT_EQ(closing[0].field("monitor"), "2");
  // Gone: its events are dropped.
  handle_window_event(*app_, loop_, 900, window_event::Resized{{10, 10}});
  EXPECT_THAT(commands(), IsEmpty());
  EXPECT_EQ(loop_.exits, 0);

  event(window_event::CloseRequested{});
  EXPECT_EQ(loop_.exits, 1);
}

}  // namespace
}  // namespace tavren::client
