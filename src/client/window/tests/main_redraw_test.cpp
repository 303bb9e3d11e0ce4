/*
 * Checks what a redraw of the main window shows: a new picture from the frame map, a status
 * picture while the session is not connected, or the demo's own picture. The tests set the
 * session's status or insert a picture, move the injected clock with advance, send RedrawRequested
 * and read what the fake presenter and window recorded. Overlay lines are recorded with a present,
 * while the title changes at most once a second, so many steps advance the clock first. The last
 * two tests need no window: they check the demo source and the spinner directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/window/app/main_window_title.hpp"
#include "client/window/demo/demo_source.hpp"
#include "client/window/tests/viewer_handlers_fixture.hpp"
#include "media/decode/demo_pattern.hpp"
#include "support/regex_matchers.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;
using tavren::testing::FullyMatches;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using testing::ViewerHandlersTest;

// The time stamp is what lets a test recognise a picture again; it stays 0 where that does not
// matter.
media::CpuFrame picture(uint32_t width, uint32_t height, uint64_t pts = 0) {
  return media::demo_frame(width, height, pts);
}

using MainRedrawTest = ViewerHandlersTest;

TEST_F(MainRedrawTest, WhileConnectingABlackPictureCarriesTheSpinnerLineAndTheTitleToo) {
  resumed_app();
  event(window_event::RedrawRequested{});
  ASSERT_THAT(main_presenter().presented, SizeIs(1));
  const auto& placeholder = std::get<media::CpuFrame>(main_presenter().presented[0]);
  EXPECT_EQ(placeholder.width, 1280u);
  EXPECT_EQ(placeholder.height, 720u);
  // The placeholder has the size of the window's surface: 1280 × 720 × 4 = 3,686,400 bytes, all 0,
  // alpha included.
  EXPECT_EQ(placeholder.data, std::vector<uint8_t>(size_t{1280} * 720 * 4, 0));
  // The pattern accepts any of the four spinner glyphs, since the glyph depends on the clock.
  EXPECT_THAT(main_presenter().overlay[0],
              ElementsAre(FullyMatches("[-|/\\\\] SESSION connecting\u2026")));
  EXPECT_THAT(main_window().titles, IsEmpty()) << "the title waits a second";

  advance(1000ms);
  event(window_event::RedrawRequested{});
  ASSERT_THAT(main_window().titles, SizeIs(1));
  EXPECT_THAT(main_window().titles[0],
              FullyMatches("Tavren \u2014 desk-1 \u2014 [-|/\\\\] connecting\u2026"));
  EXPECT_EQ(main_presenter().presented.size(), 2u) << "every redraw shows the status";
}

TEST_F(MainRedrawTest, FramesShowWithTheOverlayAndTheTitleCountsThem) {
  prefs_.store(Pref::FpsInTitle, kCellOn);
  resumed_app();
  session_->status.replace(Connected{});
  app_->overlay().set_stats_visible(true);
  app_->overlay().set_stats_lines({"FPS 60  DEC 60"});
  for (int i = 0; i < 60; ++i) {
    session_->frame_map->insert(0, picture(64, 36, uint64_t(i)));
    event(window_event::RedrawRequested{});
    advance(16ms);
  }
  // 60 pictures at 16 ms make 960 ms; these 40 ms complete the second after which the title is
  // written, hence exactly 60 fps.
  advance(40ms);
  EXPECT_EQ(main_presenter().presented.size(), 60u);
  EXPECT_THAT(main_presenter().overlay.back(), ElementsAre("FPS 60  DEC 60"));
  EXPECT_EQ(app_->title_stats().presents().period_presents(), 60u);
  // This redraw finds the frame map empty: it writes the title and repaints the bar but presents
  // nothing.
  event(window_event::RedrawRequested{});
  ASSERT_THAT(main_window().titles, SizeIs(1));
  EXPECT_EQ(main_window().titles[0], "Tavren \u2014 desk-1 \u2014 60 fps");
  EXPECT_EQ(main_presenter().presented.size(), 60u) << "no new frame, nothing presented";
  EXPECT_EQ(main_presenter().chrome_repaints, 1) << "only the window's bar is painted again";

  // Turned off, the plain title comes back within a second.
  prefs_.store(Pref::FpsInTitle, kCellOff);
  advance(1000ms);
  event(window_event::RedrawRequested{});
  EXPECT_THAT(main_window().titles,
              ElementsAre("Tavren \u2014 desk-1 \u2014 60 fps", "Tavren \u2014 desk-1"));
}

// A new picture's present is timed for the present stage, and the time since its packet was
// read is noted once.
TEST_F(MainRedrawTest, ANewPictureIsTimedFromItsReadAndForItsPresent) {
  resumed_app();
  session_->status.replace(Connected{});
  // The clock moves while the present runs, so the present appears to take 3 ms.
  main_presenter().on_present = [this] { advance(3ms); };
  // The read is noted for monitor 0 and time stamp 7, the same pair the picture is inserted with,
  // so that the two can be matched.
  session_->arrivals->note_read(0, 7, now_);
  advance(5ms);
  session_->frame_map->insert(0, picture(64, 36, 7));
  event(window_event::RedrawRequested{});
  event(window_event::RedrawRequested{});
  EXPECT_EQ(session_->statistics->last_present_us(), 3000u);
  // 5 ms of waiting and 3 ms of presenting make 8000 µs. The second redraw has no new picture and
  // adds no sample.
  EXPECT_THAT(session_->arrivals->samples_us(), ElementsAre(8000u));
}

// The loop swaps after its redraws: the picture counts as shown, for both figures, at the
// swap, not when it was handed to the GPU.
TEST_F(MainRedrawTest, ANewPictureIsTimedToTheSwapThatShowsIt) {
  resumed_app();
  session_->status.replace(Connected{});
  main_presenter().shows_later = true;
  main_presenter().on_present = [this] { advance(3ms); };
  session_->arrivals->note_read(0, 7, now_);
  advance(5ms);
  session_->frame_map->insert(0, picture(64, 36, 7));
  event(window_event::RedrawRequested{});
  EXPECT_THAT(session_->arrivals->samples_us(), IsEmpty());
  advance(2ms);
  main_presenter().swap();
  // The present stage runs from its start to the swap, 3 + 2 = 5 ms; from the read it is 5 + 3 + 2
  // = 10 ms.
  EXPECT_EQ(session_->statistics->last_present_us(), 5000u);
  EXPECT_THAT(session_->arrivals->samples_us(), ElementsAre(10000u));
}

TEST_F(MainRedrawTest, AReconnectFreezesTheLastPictureAndGivingUpShowsTheReason) {
  resumed_app();
  session_->status.replace(Connected{});
  session_->frame_map->insert(0, picture(64, 36, 7));
  event(window_event::RedrawRequested{});
  // Attempt 2, 10 s into a limit of 300 s, with 4 s until the next try: 290 s remain, shown as
  // 4m50s.
  session_->status.replace(Reconnecting{2, 10s, 300s, 4s, std::nullopt});
  event(window_event::RedrawRequested{});
  const auto& frozen = main_presenter().presented.back();
  // The picture with time stamp 7 is presented again under the status line, though the frame map
  // gave no new one.
  EXPECT_EQ(std::get<media::CpuFrame>(frozen).pts_ms, 7u);
  EXPECT_THAT(main_presenter().overlay.back(),
              ElementsAre(FullyMatches("[-|/\\\\] SESSION reconnecting\u2026 \\(attempt 2, "
                                       "retrying in 4s, giving up in 4m50s\\)")));
  EXPECT_EQ(app_->title_stats().presents().period_presents(), 1u)
      << "a status picture is not counted";

  session_->status.replace(GaveUp{"the host is gone."});
  session_->error_slot.set("the host is gone.");
  // The overlay follows the status at once, but the title needs its second to pass.
  advance(1000ms);
  event(window_event::RedrawRequested{});
  EXPECT_THAT(main_presenter().overlay.back(),
              ElementsAre(FullyMatches("[-|/\\\\] SESSION gave up: the host is gone\\.")));
  EXPECT_THAT(main_window().titles.back(),
              FullyMatches("Tavren \u2014 desk-1 \u2014 [-|/\\\\] gave up: the host is gone\\."));
}

// Why the last attempt failed stands under the status, in the picture and in the title,
// while the session reconnects and tries again, and goes once an attempt connects.
TEST_F(MainRedrawTest, AFailedAttemptsSentenceStandsUnderTheStatusUntilAnAttemptConnects) {
  const std::string refused =
      "broker connect/auth failed: 127.0.0.1:9 refused the connection: nothing listens on that "
      "port";
  resumed_app();
  // The wait of 200 ms is shown in whole seconds, cut down to 0s, and the full 300 s are left,
  // shown as 5m00s.
  session_->status.replace(Reconnecting{1, 0s, 300s, 200ms, refused});
  advance(1000ms);
  event(window_event::RedrawRequested{});
  EXPECT_THAT(main_presenter().overlay.back(),
              ElementsAre(FullyMatches("[-|/\\\\] SESSION reconnecting\u2026 \\(attempt 1, "
                                       "retrying in 0s, giving up in 5m00s\\)"),
                          refused));
  ASSERT_THAT(main_window().titles, SizeIs(1));
  EXPECT_THAT(main_window().titles[0],
              FullyMatches("Tavren \u2014 desk-1 \u2014 [-|/\\\\] reconnecting\u2026 "
                           "\\(attempt 1, retrying in 0s, giving up in 5m00s\\) \u2014 " +
                           refused));

  // The new attempt's status has to carry the sentence along, or it would vanish before the
  // attempt has connected.
  session_->status.replace(Connecting{refused});
  advance(1000ms);
  event(window_event::RedrawRequested{});
  EXPECT_THAT(main_presenter().overlay.back(),
              ElementsAre(FullyMatches("[-|/\\\\] SESSION connecting\u2026"), refused));
  EXPECT_THAT(
      main_window().titles.back(),
      FullyMatches("Tavren \u2014 desk-1 \u2014 [-|/\\\\] connecting\u2026 \u2014 " + refused));

  session_->status.replace(Connected{});
  advance(1000ms);
  event(window_event::RedrawRequested{});
  // Connected holds no sentence, so the title is the plain one again.
  EXPECT_EQ(main_window().titles.back(), "Tavren \u2014 desk-1");
}

TEST_F(MainRedrawTest, AHostMonitorThatChangesSizeLeavesANoticeForTwelveSeconds) {
  resumed_app();
  session_->status.replace(Connected{});
  session_->host_monitors->replace({{0, 1920, 1080, 0, 0, 60}, {1, 1920, 1080, 1920, 0, 60}});
  event(window_event::RedrawRequested{});
  EXPECT_FALSE(app_->overlay().notice()) << "a first layout is no change";
  // The same two monitors in another order: sizes are compared by monitor id, not by place in the
  // list.
  session_->host_monitors->replace({{1, 1920, 1080, 1920, 0, 60}, {0, 1920, 1080, 0, 0, 60}});
  event(window_event::RedrawRequested{});
  EXPECT_FALSE(app_->overlay().notice()) << "nor is a new order";
  session_->host_monitors->replace({{0, 1920, 1080, 0, 0, 60}, {1, 2560, 1440, 1920, 0, 60}});
  event(window_event::RedrawRequested{});
  ASSERT_TRUE(app_->overlay().notice());
  // The notice counts displays from 1, so monitor id 1 is called display 2.
  const std::string text =
      "HOST DISPLAY 2 CHANGED TO 2560x1440 \u2014 reconnect if the picture "
      "looks wrong";
  EXPECT_EQ(app_->overlay().notice()->text, text);
  const auto logged = log_.with_message("session: the host display changed size");
  ASSERT_THAT(logged, SizeIs(1));
  EXPECT_EQ(logged[0].field("notice"), text);

  advance(11900ms);
  // A redraw without a new picture presents nothing and would record no overlay, so each check
  // inserts one.
  session_->frame_map->insert(0, picture(64, 36));
  event(window_event::RedrawRequested{});
  EXPECT_THAT(main_presenter().overlay.back(), ElementsAre(text));
  // 11,900 + 100 ms is exactly 12 seconds, and the notice is already gone at that moment.
  advance(100ms);
  session_->frame_map->insert(0, picture(64, 36));
  event(window_event::RedrawRequested{});
  EXPECT_THAT(main_presenter().overlay.back(), IsEmpty());
}

TEST_F(MainRedrawTest, AFailedPresentOfANewFrameEndsTheLoop) {
  resumed_app();
  session_->status.replace(Connected{});
  main_presenter().fail_presents = true;
  session_->frame_map->insert(0, picture(64, 36));
  event(window_event::RedrawRequested{});
  EXPECT_EQ(loop_.exits, 1);
  EXPECT_THAT(log_.with_message("present failed: the surface is gone"), SizeIs(1));
}

TEST_F(MainRedrawTest, TheTickRedrawsEveryEightMillisecondsAndAtOnceForAFrame) {
  resumed_app();
  handle_about_to_wait(*app_, loop_);
  // The first tick asks for no redraw; the 8 ms have yet to pass.
  EXPECT_EQ(main_window().redraw_requests, 0);
  advance(7ms);
  handle_about_to_wait(*app_, loop_);
  EXPECT_EQ(main_window().redraw_requests, 0);
  // 7 ms is too early for the regular redraw, so the request that follows is owed to the waiting
  // picture.
  session_->frame_map->insert(0, picture(8, 8));
  handle_about_to_wait(*app_, loop_);
  EXPECT_EQ(main_window().redraw_requests, 1);
  (void)session_->frame_map->take(0);
  // The picture was taken out by hand, as no redraw runs here to use it up. Left in, it could
  // cause the next request in place of the 8 ms.
  advance(8ms);
  handle_about_to_wait(*app_, loop_);
  EXPECT_EQ(main_window().redraw_requests, 2);
  EXPECT_EQ(app_->title_stats().redraw_requests(), 2u);
}

TEST_F(MainRedrawTest, TheDemoDrawsItsOwnPictureAtEveryRedrawWithNoSession) {
  make_app(false, {}, make_demo_source(64, 36));
  handle_resumed(*app_, loop_);
  for (int i = 0; i < 3; ++i)
    event(window_event::RedrawRequested{});
  ASSERT_THAT(main_presenter().presented, SizeIs(3));
  // The demo's time stamp grows by 16 per frame: 0, 16, 32.
  EXPECT_EQ(std::get<media::CpuFrame>(main_presenter().presented[2]).pts_ms, 32u);
  EXPECT_THAT(main_presenter().overlay[0], IsEmpty()) << "no status line without a session";
  // The new size is kept as the render target even with no session.
  event(window_event::Resized{{800, 600}});
  EXPECT_EQ(app_->picture().render_target(), (PhysicalSize{800, 600}));
  EXPECT_THAT(log_.with_message("client: window resized; telling the host its new render target"),
              SizeIs(1));
}

TEST(DemoSourceTest, ThePictureMovesSixteenStepsPerFrameThroughTheCodec) {
  DemoSource source = make_demo_source(300, 20);
  EXPECT_EQ(source.encoder.codec, protocol::VideoCodec::Rle);
  EXPECT_EQ(source.encoder.rung, 12u);
  const auto first = next_demo_frame(source);
  ASSERT_TRUE(first);
  const auto& cpu = std::get<media::CpuFrame>(*first);
  EXPECT_EQ(cpu.pts_ms, 0u);
  // Bgra8: blue is the column and green the row, red 0.
  for (uint32_t y : {0u, 19u}) {
    // The columns lie on both sides of the byte's limit: 255 stays 255, 256 wraps to 0 and 299 to
    // 43.
    for (uint32_t x : {0u, 1u, 255u, 256u, 299u}) {
      const size_t at = (size_t{y} * 300 + x) * 4;
      EXPECT_EQ(cpu.data[at], uint8_t(x)) << x << "," << y;
      EXPECT_EQ(cpu.data[at + 1], uint8_t(y)) << x << "," << y;
      EXPECT_EQ(cpu.data[at + 2], 0u);
      EXPECT_EQ(cpu.data[at + 3], 255u);
    }
  }
  for (int i = 1; i < 16; ++i)
    ASSERT_TRUE(next_demo_frame(source));
  // The first frame was made from 0 and moved the counter to 16; fifteen more bring it to 16 × 16
  // = 256.
  EXPECT_EQ(source.counter, 256u);
  const auto again = next_demo_frame(source);
  ASSERT_TRUE(again);
  // Colours are kept in one byte, so the picture repeats after 256 steps, while the time stamp
  // goes on counting.
  EXPECT_EQ(std::get<media::CpuFrame>(*again).data, cpu.data) << "256 looks as 0 does";
  EXPECT_EQ(std::get<media::CpuFrame>(*again).pts_ms, 256u);
}

TEST(SpinnerTest, TheGlyphTurnsEveryQuarterSecond) {
  const TimePoint start{};
  std::string turns;
  // 249 and 250 ms stand on either side of the first turn, and at 1000 ms the four glyphs start
  // over.
  for (const auto at : {0ms, 249ms, 250ms, 500ms, 750ms, 1000ms})
    turns += spinner_glyph(start + at);
  EXPECT_EQ(turns, "||/-\\|");
}

}  // namespace
}  // namespace tavren::client
