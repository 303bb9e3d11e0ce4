/*
 * Runs the viewer's per-iteration step against a fake loop, fake windows and a clock the tests
 * move by hand, and checks what it leaves behind. A test puts input into the shared session
 * handles, the preferences or the window events, calls tick, and then reads the queued session
 * commands, the window titles, the windows made or the log. Since tick moves no time, the
 * once-a-second work needs an advance before it. A test that runs several cases has to renew the
 * fake loop and build the app again for each, or windows of the case before would be counted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/window/app/host_cursor.hpp"
#include "client/window/tests/viewer_handlers_fixture.hpp"
#include "media/decode/demo_pattern.hpp"
#include "support/regex_matchers.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;
using tavren::testing::FullyMatches;
using ::testing::ElementsAre;
using testing::FakePresenter;
using testing::FakeWindow;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr std::string_view kTooMany =
    "session: the host is streaming more screens than this client will open windows for; the "
    "rest are decoded and not shown";

// Monitors of 640 by 360 in the order of the ids, with origins left at their default; a test that
// cares about placement sets the origins itself.
std::vector<protocol::MonitorInfo> layout_of(std::vector<uint16_t> ids) {
  std::vector<protocol::MonitorInfo> layout;
  for (const uint16_t id : ids) {
    protocol::MonitorInfo info;
    info.monitor_id = id;
    info.width = 640;
    info.height = 360;
    layout.push_back(info);
  }
  return layout;
}

class AboutToWaitTest : public testing::ViewerHandlersTest {
 protected:
  // One turn of the step under test. The clock stands still, so repeated ticks show what happens
  // on every turn as opposed to once a second.
  void tick() { handle_about_to_wait(*app_, loop_); }
  // A frame in the session's map is what makes a monitor count as streamed; the picture's content
  // and its 16 by 16 size play no part in these tests.
  void stream(std::vector<uint16_t> ids) {
    for (const uint16_t id : ids)
      session_->frame_map->insert(id, media::demo_frame(16, 16, 0));
  }
  // Keeps the order of the app's own list, so the comparisons below check the order of the windows
  // as well as which are open.
  std::vector<uint16_t> window_monitors() const {
    std::vector<uint16_t> ids;
    for (const MonitorWindow& window : app_->monitors())
      ids.push_back(window.monitor_id);
    return ids;
  }
  void focus(WindowId id, bool focused) {
    handle_window_event(*app_, loop_, id, window_event::Focused{focused});
  }
};

TEST_F(AboutToWaitTest, FocusLeavingEveryViewerWindowSlowsAndMutesTheSessionAsThePrefsSay) {
  struct Case {
    std::string name;
    uint32_t throttle;  // the preferences' cells
    uint32_t mute;
    uint32_t volume;
    // Commands are compared as a whole list, so their order counts too: the frame rate cap comes
    // before the audio switch.
    std::vector<SessionCommand> on_leaving;
    uint32_t volume_away;
    std::vector<SessionCommand> on_coming_back;
  };
  using media::AudioEnabled;
  using media::FrameRateCap;
  const std::vector<Case> cases{
      {"slow, muting unset",
       kCellOn,
       kCellUnset,
       80,
       {FrameRateCap{1}, AudioEnabled{false}},
       0,
       {FrameRateCap{}, AudioEnabled{true}}},
      {"muting off", kCellUnset, kCellOff, 80, {FrameRateCap{}}, 80, {FrameRateCap{}}},
      {"muted by the user already",
       kCellOff,
       kCellOn,
       0,
       {FrameRateCap{}, AudioEnabled{false}},
       0,
       {FrameRateCap{}, AudioEnabled{true}}},
  };
  for (const Case& c : cases) {
    log_.clear();
    prefs_.store(Pref::ThrottleUnfocused, c.throttle);
    prefs_.store(Pref::MuteUnfocused, c.mute);
    loop_ = {};
    resumed_app();
    const VolumeCell volume = new_volume_cell();
    // The test keeps its own hold on the cell it gives the session, and so sees the muting write 0
    // and the return of focus write the user's volume back.
    volume->store(c.volume);
    session_->volume.replace(volume);
    add_monitor_window(900, 1);
    event(window_event::Focused{true});
    // Settles the focused state first; taking the commands afterwards empties the queue, so that
    // what is read later comes from the focus changes alone.
    tick();
    (void)commands();

    // Between the viewer's own windows, in one tick or two: nothing.
    event(window_event::Focused{false});
    // The main window has already lost focus here, but the decision falls at the tick, when this
    // window has it. Acting on the event itself would slow and mute the session at every switch
    // between the two windows.
    focus(900, true);
    tick();
    focus(900, false);
    event(window_event::Focused{true});
    tick();
    EXPECT_THAT(commands(), IsEmpty()) << c.name;

    event(window_event::Focused{false});
    tick();
    EXPECT_EQ(commands(), c.on_leaving) << c.name;
    EXPECT_EQ(volume->load(), c.volume_away) << c.name;
    focus(900, true);
    tick();
    EXPECT_EQ(commands(), c.on_coming_back) << c.name;
    EXPECT_EQ(volume->load(), c.volume) << c.name;
    const size_t muted =
        log_.with_message(
                "audio: window not focused, muting (--mute-unfocused false to keep it playing)")
            .size();
    // A log line is due only where the volume really changes: 80 to 0 gives one, while 80 kept at
    // 80 and 0 kept at 0 give none. The third case still sends the audio command.
    EXPECT_EQ(muted, c.volume_away != c.volume ? 1u : 0u) << c.name;
    EXPECT_EQ(log_.with_message("audio: window focused, sound restored").size(), muted) << c.name;
  }
}

TEST_F(AboutToWaitTest, EachAdditionalStreamedMonitorGetsAWindowOfItsOwnUpToThree) {
  struct Case {
    std::string name;
    std::vector<uint16_t> streamed;
    std::vector<uint16_t> windows;
    std::vector<std::string> titles;
  };
  // A single streamed monitor belongs to the main window whatever its id, so only monitor 1 gives
  // no extra window. With five, the three lowest ids after the main window's get windows although
  // 4 was inserted before them.
  const std::vector<Case> cases{
      {"monitors 0 and 2", {0, 2}, {2}, {"Tavren \u2014 desk-1 \u2014 Monitor 3"}},
      {"only monitor 1", {1}, {}, {}},
      {"four", {0, 1, 2, 3}, {1, 2, 3}, {}},
      {"five", {0, 4, 1, 3, 2}, {1, 2, 3}, {}},
  };
  for (const Case& c : cases) {
    log_.clear();
    loop_ = {};
    // The frame map lives in the session handles; fresh ones keep the monitors streamed by the
    // case before out of this one.
    session_ = std::make_shared<SessionHandles>();
    resumed_app();
    stream(c.streamed);
    for (int i = 0; i < 50; ++i)
      tick();
    EXPECT_EQ(window_monitors(), c.windows) << c.name;
    // The first window made is the main one, hence the offset of one. Cases without titles skip
    // this check.
    for (size_t i = 0; i < c.titles.size(); ++i)
      EXPECT_EQ(loop_.made[i + 1].title, c.titles[i]) << c.name;
    EXPECT_EQ(loop_.presenters.size(), c.windows.size() + 1) << c.name;
    EXPECT_EQ(
        log_.with_message("session: showing an additional host monitor in its own window").size(),
        c.windows.size());
  }
  // The log is cleared at the start of each case, so this looks at the last one, five monitors
  // over 50 ticks. The 4 showing are the main window's monitor and the three extra ones.
  const auto warned = log_.with_message(kTooMany);
  ASSERT_THAT(warned, SizeIs(1)) << "once, not at every tick";
  EXPECT_EQ(warned[0].field("monitor"), "4");
  EXPECT_EQ(warned[0].field("showing"), "4");
}

TEST_F(AboutToWaitTest, AClosedWindowStaysClosedAndAMonitorTheHostDropsTakesItsWindow) {
  resumed_app();
  session_->host_monitors->replace(layout_of({0, 1, 2, 3}));
  stream({0, 1, 2, 3});
  tick();
  ASSERT_THAT(window_monitors(), ElementsAre(1, 2, 3));

  // The first extra window is monitor 1's, as the order just checked shows. Its frame stays in the
  // map, so without a memory of the closing the next tick would open it again.
  handle_window_event(*app_, loop_, app_->monitors()[0].window->id(),
                      window_event::CloseRequested{});
  for (int i = 0; i < 10; ++i)
    tick();
  EXPECT_THAT(window_monitors(), ElementsAre(2, 3));

  // A new connection's layout without monitor 3: its window goes, and comes back with it.
  session_->host_monitors->replace(layout_of({0, 1, 2}));
  tick();
  EXPECT_THAT(window_monitors(), ElementsAre(2));
  EXPECT_THAT(
      log_.with_message("session: closing the window of a monitor the host no longer lists"),
      SizeIs(1));
  // Monitor 3 returns without a new call to stream, while monitor 1, closed by the user and listed
  // all along, stays closed: being dropped by the host and being closed by the user are kept
  // apart.
  session_->host_monitors->replace(layout_of({0, 1, 2, 3}));
  tick();
  EXPECT_THAT(window_monitors(), ElementsAre(2, 3));
}

TEST_F(AboutToWaitTest, MonitorWindowsOpenClearOfTheMainWindow) {
  resumed_app();
  stream({0, 1, 2});
  tick();
  ASSERT_EQ(loop_.made.size(), 3u);
  EXPECT_EQ(loop_.made[1].position, std::nullopt)
      << "where the system likes while the main window's place is unknown";

  // The host has screen 1 to the right of screen 0 and screen 2 beside it again, on a
  // display with room for one of them only.
  loop_ = {};
  session_ = std::make_shared<SessionHandles>();
  resumed_app();
  // An outer frame 1282 wide with a 20 pixel title bar and a 19 pixel menu strip. Screen 1 goes to
  // its right edge at x 1282, which leaves 1318 of the display's 2600 pixels; screen 2 finds no
  // room after it and is set in by 20 + 19 = 39 both ways.
  main_window().placed = WindowFrame{{0, 0, 1282, 764}, {1, 20, 1, 5}, 19};
  loop_.display_list = {DisplayRect{0, 0, 2600, 1440}};
  std::vector<protocol::MonitorInfo> layout = layout_of({0, 1, 2});
  layout[1].origin_x = 640;
  layout[2].origin_x = 1280;
  session_->host_monitors->replace(layout);
  stream({0, 1, 2});
  tick();
  ASSERT_EQ(loop_.made.size(), 3u);
  EXPECT_EQ(loop_.made[1].position, (DesktopPoint{1282, 0})) << "beside, as on the host";
  EXPECT_EQ(loop_.made[2].position, (DesktopPoint{39, 39}))
      << "cascaded below the main window's title bar and menu strip";
}

TEST_F(AboutToWaitTest, AWindowThatCannotBeMadeIsTriedOnceASecondAndLoggedOncePerFailure) {
  resumed_app();
  stream({0, 1});
  loop_.window_failure = "no window today";
  // The ticks run from 0 to 495 ms, all within a second of the first try, so one refusal is logged
  // and not a hundred.
  for (int i = 0; i < 100; ++i) {
    tick();
    advance(5ms);
  }
  const auto refused =
      log_.with_message("session: could not open a window for an additional monitor");
  ASSERT_THAT(refused, SizeIs(1));
  EXPECT_EQ(refused[0].field("monitor"), "1");
  EXPECT_EQ(refused[0].field("error"), "no window today");
  EXPECT_EQ(refused[0].level, log::Level::Error);

  loop_.window_failure.reset();
  loop_.presenter_failure = "no renderer today";
  tick();
  EXPECT_THAT(loop_.made, SizeIs(1)) << "a second has not passed since the last try";
  // This completes the second since the first try. The window is now made but its presenter fails:
  // that is a different failure with its own log line, and the window is not kept among the
  // monitors.
  advance(500ms);
  tick();
  EXPECT_THAT(loop_.made, SizeIs(2));
  EXPECT_THAT(log_.with_message("session: could not open a renderer for an additional monitor"),
              SizeIs(1));
  EXPECT_THAT(app_->monitors(), IsEmpty());

  loop_.presenter_failure.reset();
  advance(1s);
  tick();
  EXPECT_THAT(window_monitors(), ElementsAre(1));
}

TEST_F(AboutToWaitTest, MonitorTitlesCarryTheirFrameRateOnlyWhileThePreferenceIsOn) {
  prefs_.store(Pref::FpsInTitle, kCellOn);
  resumed_app();
  session_->status.replace(Connected{});
  add_monitor_window(900, 2);
  FakeWindow& window = static_cast<FakeWindow&>(*app_->monitors()[0].window);
  // 59 presents over 1002 ms are 58.9 a second, shown as 59. Writing the title also sets its count
  // back to 0, so the next rate starts afresh.
  for (int presented = 0; presented < 59; ++presented)
    app_->monitors()[0].presents.count(now_);
  advance(1002ms);
  tick();
  EXPECT_THAT(window.titles, ElementsAre("Tavren \u2014 desk-1 \u2014 Monitor 3 \u2014 59 fps"));
  EXPECT_EQ(app_->monitors()[0].presents.title_presents(), 0u);

  prefs_.store(Pref::FpsInTitle, kCellOff);
  advance(1s);
  tick();
  // A second interval with the preference off: the title is unchanged, so it is not written again
  // and the list stays at two.
  advance(1s);
  tick();
  EXPECT_THAT(window.titles, SizeIs(2));
  EXPECT_EQ(window.titles.back(), "Tavren \u2014 desk-1 \u2014 Monitor 3");
}

// A monitor's picture freezes while the session is away; its title says why, as the main
// window's does, ahead of any frame rate.
TEST_F(AboutToWaitTest, MonitorTitlesFollowTheSessionsStatusAndItsEnd) {
  prefs_.store(Pref::FpsInTitle, kCellOn);
  resumed_app();
  add_monitor_window(900, 2);
  FakeWindow& window = static_cast<FakeWindow&>(*app_->monitors()[0].window);
  const std::string monitor = "Tavren \u2014 desk-1 \u2014 Monitor 3 \u2014 ";
  // The time left is the limit less what has passed, 300 s - 10 s = 290 s, shown as 4m50s. The
  // pattern leaves the spinner's character open, as it may be any of four.
  session_->status.replace(Reconnecting{2, 10s, 300s, 4s, "timed out"});
  advance(1002ms);
  tick();
  ASSERT_THAT(window.titles, SizeIs(1));
  EXPECT_THAT(
      window.titles.back(),
      FullyMatches(monitor + "[-|/\\\\] reconnecting\u2026 \\(attempt 2, retrying in 4s, giving "
                             "up in 4m50s\\) \u2014 timed out"));

  session_->status.replace(GaveUp{"the host is gone."});
  // The same text stands in the status and in the error slot; the full match below makes sure that
  // the title tells it once.
  session_->error_slot.set("the host is gone.");
  advance(1s);
  tick();
  EXPECT_THAT(window.titles.back(),
              FullyMatches(monitor + "[-|/\\\\] gave up: the host is gone\\."));

  // An error with no status to tell: the error alone.
  session_->status.replace(Connected{});
  advance(1s);
  tick();
  EXPECT_EQ(window.titles.back(), monitor + "the host is gone.");
}

TEST_F(AboutToWaitTest, OnceASecondTheRatesPointerPositionsAndWarpsAreLoggedAndReset) {
  resumed_app();
  FakePresenter& monitor = add_monitor_window(900, 1);
  // Thirty presents, the longest gap between two of them 41 ms.
  app_->monitors()[0].presents.count(now_ - 41ms);
  for (int presented = 1; presented < 30; ++presented)
    app_->monitors()[0].presents.count(now_);
  // The pointer goes right, left and right again: two reversals (rev=2x0) over a raw span of 400 -
  // 100 = 300 pixels, and no movement in y.
  for (const double x : {100.0, 300.0, 200.0, 400.0})
    handle_window_event(*app_, loop_, 900, window_event::PointerMoved{x, 50});
  app_->pointer().cursor().warps.fired = 2;
  app_->pointer().cursor().warps.max_jump_px = 12.25f;
  advance(500ms);
  tick();
  EXPECT_THAT(log_.with_message("cursor: warps (fired = this client moved the real pointer; "
                                "declined = a warp" +
                                std::string(22, ' ') +
                                "the window was not entitled to act on; swallowed = a genuine "
                                "mouse movement" +
                                std::string(22, ' ') + "dropped as the echo of one)"),
              IsEmpty())
      << "not before a second";
  advance(500ms);
  tick();

  const auto rates =
      log_.with_message("client: window rates (presents per additional monitor, and the session" +
                        std::string(22, ' ') + "window's own redraws)");
  ASSERT_THAT(rates, SizeIs(1));
  EXPECT_EQ(rates[0].field("extra"), "m1:30 gap41ms");
  EXPECT_EQ(rates[0].field("secs"), "1.00");
  const auto pointer =
      log_.with_message("client: pointer positions this client sent (normalized 0..65535; a still" +
                        std::string(22, ' ') + "hand should spread by ~0)");
  ASSERT_THAT(pointer, SizeIs(1));
  const PixelRect rect = monitor.video_rect();
  // Host positions depend on where the picture lies in the window, so the expected ends are worked
  // out by the same presenter instead of being written as numbers.
  const HostPoint left = monitor.window_to_host_pointer(100, 50);
  const HostPoint right = monitor.window_to_host_pointer(400, 50);
  EXPECT_EQ(pointer[0].field("sent"),
            fmt::format("m1:n=4 x={}..{} y={}..{} spread={}x0 raw=300x0px rev=2x0 "
                        "rects=[({}, {}, {}, {})]",
                        left.x, right.x, left.y, left.y, right.x - left.x, rect.x, rect.y,
                        rect.width, rect.height));
  const auto warps = log_.with_message(
      "cursor: warps (fired = this client moved the real pointer; declined = a warp" +
      std::string(22, ' ') +
      "the window was not entitled to act on; swallowed = a genuine mouse "
      "movement" +
      std::string(22, ' ') + "dropped as the echo of one)");
  ASSERT_THAT(warps, SizeIs(1));
  EXPECT_EQ(warps[0].field("fired"), "2");
  // 12.25 is exact in binary and lies halfway between two tenths; formatting rounds it to the even
  // one, 12.2.
  EXPECT_EQ(warps[0].field("max_jump_px"), "12.2");

  EXPECT_EQ(app_->monitors()[0].presents.period_presents(), 0u);
  EXPECT_TRUE(app_->pointer().stats().empty());
  EXPECT_EQ(app_->pointer().cursor().warps.fired, 0u);
  advance(1s);
  tick();
  EXPECT_THAT(log_.with_message(warps[0].message), SizeIs(1)) << "nothing new to say";
  EXPECT_THAT(log_.with_message(pointer[0].message), SizeIs(1));
}

// The main window's frame time, the demo's as a session's, from the gaps between its presents:
// logged at DEBUG once a second over the last 600, the older ones forgotten.
TEST_F(AboutToWaitTest, OnceASecondTheMainWindowsFrameTimeIsLoggedOverItsLastPresents) {
  const std::string message = "client: frame time, from one present of the main window to the next";
  resumed_app();
  advance(1s);
  tick();
  EXPECT_THAT(log_.with_message(message), IsEmpty()) << "nothing presented";

  PresentTally& presents = app_->title_stats().presents();
  presents.count(now_);
  // Nine gaps of 8 ms and one of 40 ms.
  for (int gap = 0; gap < 9; ++gap) {
    advance(8ms);
    presents.count(now_);
  }
  advance(40ms);
  presents.count(now_);
  advance(1s);
  tick();
  auto lines = log_.with_message(message);
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_EQ(lines[0].level, log::Level::Debug);
  EXPECT_EQ(lines[0].field("p50_ms"), "8.0");
  EXPECT_EQ(lines[0].field("p95_ms"), "40.0");
  // Counts gaps, not presents: eleven presents make ten gaps. Of the ten in order, the median is 8
  // ms and the 95th percentile falls on the longest, 40 ms.
  EXPECT_EQ(lines[0].field("frames"), "10");

  // 600 gaps of 16 ms later, the earlier ones are forgotten.
  for (size_t gap = 0; gap < PresentTally::kGapSamples; ++gap) {
    advance(16ms);
    presents.count(now_);
  }
  log_.clear();
  advance(1s);
  tick();
  lines = log_.with_message(message);
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_EQ(lines[0].field("p50_ms"), "16.0");
  EXPECT_EQ(lines[0].field("p95_ms"), "16.0");
  // Would be 610 if the ten gaps from before were still held.
  EXPECT_EQ(lines[0].field("frames"), "600");
}

}  // namespace
}  // namespace tavren::client
