/*
 * Tests how the viewer shows the host's pointer. A sink writes shapes and states the way the
 * session does, and nothing happens until a redraw, or the loop's tick for the other monitors'
 * windows, picks them up. From there a shape is scaled, turned into a system cursor, cached under
 * its serial and set on the windows; a position can instead move the real pointer. The checks read
 * the fake windows' records, the log and the counters in the pointer state. Time moves only
 * through advance(), so delays and echo windows are exact.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/window/app/host_cursor.hpp"
#include "client/window/tests/viewer_handlers_fixture.hpp"
#include "media/cursor_scaling.hpp"
#include "media/decode/demo_pattern.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeWindow;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// These texts have to match what the viewer logs. Should one drift apart, the checks that expect
// no such line would still pass while testing nothing, so change both together.
constexpr std::string_view kDrawing =
    "cursor: drawing the HOST's pointer at this machine's own position";
constexpr std::string_view kMissing =
    "cursor: the host named a shape whose bitmap never arrived; drawing nothing";
constexpr std::string_view kNothing =
    "cursor: the host has not sent one, so this window keeps its own OS pointer";

// Builds a picture whose bytes depend on the serial and wrap at 256, so shapes of different
// serials differ while equal arguments give equal pixels; a test can rebuild the expected picture
// by calling it again. The default hotspot, 47 of 48, lies in the last column, where a careless
// scaling would push it outside.
protocol::MediaHostToClient::CursorShape shape(uint64_t serial, uint16_t width = 48,
                                               uint16_t height = 24, uint16_t hot_x = 47,
                                               uint16_t hot_y = 12) {
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  for (size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = uint8_t(i * 7 + serial);
  return {serial, width, height, hot_x, hot_y, std::move(rgba)};
}

// The main window's redraws on fake windows, with the host's pointer written the way the
// session writes it.
class HostCursorTest : public testing::ViewerHandlersTest {
 protected:
  // The order matters: the base prepares the session and the application starts before the session
  // is marked connected. The sink comes last and stands for one connection attempt; making another
  // one starts a new attempt.
  void SetUp() override {
    ViewerHandlersTest::SetUp();
    resumed_app();
    session_->status.replace(Connected{});
    sink_ = host_cursor_sink(session_->host_cursor);
  }
  FakeWindow& monitor_window(size_t index) {
    return static_cast<FakeWindow&>(*app_->monitors()[index].window);
  }
  // Empties the whole input queue and throws away everything except moves, so a later call sees
  // only what was sent in the meantime.
  std::vector<protocol::InputEvent> pointer_moves() {
    std::vector<protocol::InputEvent> moves;
    for (auto& input : inputs()) {
      if (std::holds_alternative<protocol::input::PointerMove>(input.event)) moves.push_back(input);
    }
    return moves;
  }

  std::shared_ptr<media::HostCursorSink> sink_;
};

// Each case starts from an empty cursor state, so the shape has to be uploaded again. The width
// function is replaced after that reset, because the assignment would otherwise discard it. Zero
// and negative answers both fall back to 32.
TEST_F(HostCursorTest, AHostShapeBecomesEachWindowsPointerScaledToTheSystemSize) {
  struct Case {
    std::string name;
    int32_t system_width;
    uint32_t scaled_to;
  };
  for (const Case& c : std::vector<Case>{{"a system of 64", 64, 64},
                                         {"a system that cannot say", 0, 32},
                                         {"a system that answers nonsense", -5, 32}}) {
    loop_.cursor_images.clear();
    app_->pointer().cursor() = {};
    app_->pointer().cursor().cursor_width = [&] { return c.system_width; };
    sink_ = host_cursor_sink(session_->host_cursor);
    add_monitor_window(900, 1);
    sink_->push_cursor_shape(shape(7));
    sink_->set_cursor_state(7, 100, 100, true);
    redraw();
    redraw();

    const auto& host = shape(7);
    const media::CursorImage expected = media::scale_cursor_image(
        {host.rgba, host.width, host.height, host.hotspot_x, host.hotspot_y}, c.scaled_to);
    // One image for two windows: the shape is uploaded once and both windows show the same cursor,
    // even after a second redraw.
    ASSERT_THAT(loop_.cursor_images, ElementsAre(expected)) << c.name;
    EXPECT_EQ(expected.width, c.scaled_to);
    // At 64 wide the hotspot falls at 47 * 64 / 48, about 62.7, and becomes 63; at 32 it falls at
    // about 31.3 and becomes 31. Both are the last column.
    EXPECT_EQ(expected.hotspot_x, c.scaled_to - 1) << "the hotspot stays inside";
    ASSERT_NE(main_window().shown_cursor(), nullptr) << c.name;
    EXPECT_EQ(main_window().shown_cursor()->image, expected);
    EXPECT_EQ(main_window().cursors.size(), 1u) << "a second redraw sets nothing again";
    ASSERT_NE(monitor_window(0).shown_cursor(), nullptr);
    EXPECT_EQ(monitor_window(0).cursors.size(), 1u);
    // Drops the monitor window and the recorded pointers, so the next case can expect exactly one
    // entry per window again.
    app_->monitors().clear();
    main_window().cursors.clear();
  }
  const auto rescaled =
      log_.with_message("cursor: rescaling the host's bitmap to this machine's cursor size");
  ASSERT_THAT(rescaled, SizeIs(3));
  EXPECT_EQ(rescaled[0].field("from"), "48x24");
  EXPECT_EQ(rescaled[0].field("to"), "64");
  EXPECT_EQ(rescaled[1].field("to"), "32");
}

// The state names serial 7 before its bitmap has come. Two redraws produce one warning, since only
// a change of reason is logged, and the bitmap's arrival is such a change.
TEST_F(HostCursorTest, TheReasonIsLoggedWhenItChangesAndAShapeThatArrivesLateIsDrawn) {
  sink_->set_cursor_state(7, 100, 100, true);
  redraw();
  redraw();
  const auto missing = log_.with_message(kMissing);
  ASSERT_THAT(missing, SizeIs(1));
  EXPECT_EQ(missing[0].level, log::Level::Warn);
  EXPECT_THAT(main_window().cursors, IsEmpty()) << "a missing shape changes no pointer";

  sink_->push_cursor_shape(shape(7));
  redraw();
  const auto drawing = log_.with_message(kDrawing);
  ASSERT_THAT(drawing, SizeIs(1));
  EXPECT_EQ(drawing[0].field("from"), "Some(ShapeMissing)");
  // The first transition is into the missing shape, the second into drawing.
  EXPECT_EQ(drawing[0].field("transitions"), "2");
  ASSERT_NE(main_window().shown_cursor(), nullptr);

  // Hidden by the host: the ordinary pointer again, with a line at DEBUG.
  sink_->set_cursor_state(7, 100, 100, false);
  redraw();
  // The second entry is the null one that restores the ordinary pointer, so the window was told to
  // drop the shape rather than left with it.
  ASSERT_THAT(main_window().cursors, SizeIs(2));
  EXPECT_EQ(main_window().shown_cursor(), nullptr);
  EXPECT_THAT(log_.with_message("cursor: the host is hiding its pointer"), SizeIs(1));
}

TEST_F(HostCursorTest, ASilentHostIsNotedOnlyAfterFiveSecondsOfTheSession) {
  redraw();
  advance(4900ms);
  redraw();
  EXPECT_THAT(log_.with_message(kNothing), IsEmpty());
  // This brings the wait to exactly 5000 ms, so the limit itself already counts; the redraw after
  // it shows that the line is not repeated.
  advance(100ms);
  redraw();
  redraw();
  EXPECT_THAT(log_.with_message(kNothing), SizeIs(1));

  // A new attempt starts the wait again, with an empty cache.
  log_.clear();
  // By the last check 9900 ms have passed since the test's first redraw but only 4900 ms since
  // this sink was made. The missing line shows that the wait is measured from the new attempt.
  sink_ = host_cursor_sink(session_->host_cursor);
  redraw();
  advance(4900ms);
  redraw();
  EXPECT_THAT(log_.with_message(kNothing), IsEmpty());
}

// While the host paints its own pointer into the picture, a second one on top would be wrong, so
// the window's is hidden and no shape is uploaded. The main window is told so on each redraw,
// whereas a monitor's window is told once and again only when its `cursor_reapply` is set.
TEST_F(HostCursorTest, APaintedPointerHidesOnlyOurOwnAndTheShapesWaitingAreDropped) {
  add_monitor_window(900, 1);
  sink_->set_cursor_embedded(true);
  sink_->push_cursor_shape(shape(7));
  sink_->set_cursor_state(7, 100, 100, true);
  redraw();
  redraw();
  EXPECT_THAT(main_window().cursor_visible, ElementsAre(false, false));
  EXPECT_THAT(loop_.cursor_images, IsEmpty());
  EXPECT_THAT(log_.with_message(kDrawing), IsEmpty()) << "no reason while the host paints";
  EXPECT_THAT(log_.with_message("cursor: the host paints its pointer into the frame; hiding "
                                "this window's own so there is only one"),
              SizeIs(1));
  // The tick applies the same to the monitor's window, once, and again when it asks.
  handle_about_to_wait(*app_, loop_);
  handle_about_to_wait(*app_, loop_);
  EXPECT_THAT(monitor_window(0).cursor_visible, ElementsAre(false));
  app_->monitors()[0].cursor_reapply = true;
  handle_about_to_wait(*app_, loop_);
  EXPECT_THAT(monitor_window(0).cursor_visible, ElementsAre(false, false));
  EXPECT_THAT(
      log_.with_message("cursor: this monitor's window follows the session's painted pointer"),
      SizeIs(1));

  // Serial 7 was dropped while the host was painting, so a new shape is sent. A single redraw must
  // both make the pointer visible and set the shape.
  sink_->set_cursor_embedded(false);
  sink_->push_cursor_shape(shape(8));
  sink_->set_cursor_state(8, 100, 100, true);
  redraw();
  EXPECT_EQ(main_window().cursor_visible.back(), true);
  ASSERT_NE(main_window().shown_cursor(), nullptr) << "drawn again in the same redraw";
  EXPECT_THAT(
      log_.with_message("cursor: the host stopped painting its pointer; this window draws again"),
      SizeIs(1));
  handle_about_to_wait(*app_, loop_);
  EXPECT_EQ(monitor_window(0).cursor_visible.back(), true);
}

// Two kinds of refusal: a shape whose size and bytes disagree is stopped at the sink, and one the
// system rejects fails at the upload. In neither case may the cursor already cached under a serial
// be lost.
TEST_F(HostCursorTest, ShapesThatCannotBeUsedLeaveTheCacheAsItWas) {
  sink_->push_cursor_shape(shape(7));
  redraw();
  ASSERT_THAT(loop_.cursor_images, SizeIs(1));

  // Malformed: never even reaches the window's queue, with one warning per serial.
  protocol::MediaHostToClient::CursorShape short_one = shape(9, 32, 32);
  // One byte short of the 4096 that 32 * 32 * 4 needs.
  short_one.rgba.resize(4095);
  sink_->push_cursor_shape(short_one);
  sink_->push_cursor_shape(short_one);
  protocol::MediaHostToClient::CursorShape huge{10, 65535, 65535, 0, 0, {1, 2, 3, 4}};
  sink_->push_cursor_shape(huge);
  const auto refused = log_.with_message(
      "cursor: refusing a shape larger than a media frame can carry or unlike its pixels");
  // Three pushes give two warnings, one for serial 9 and one for serial 10. The second size is
  // 65535 * 65535 * 4; in 32 bits it would wrap to 4294443012.
  ASSERT_THAT(refused, SizeIs(2));
  EXPECT_EQ(refused[1].field("bytes"), "17179344900") << "counted in 64 bits";
  EXPECT_EQ(refused[1].target, "vesk_client::host_cursor");

  // Refused by the system: the earlier pointer under its serial stays.
  loop_.refuse_cursors = true;
  sink_->push_cursor_shape(shape(7, 16, 16, 0, 0));
  sink_->set_cursor_state(7, 100, 100, true);
  redraw();
  const auto os_refused =
      log_.with_message("cursor: the OS refused this shape; keeping the previous one");
  ASSERT_THAT(os_refused, SizeIs(1));
  // The logged width is that of the scaled picture, not the 16 that was sent.
  EXPECT_EQ(os_refused[0].field("width"), "32");
  ASSERT_NE(main_window().shown_cursor(), nullptr);
  // The height tells the two shapes apart: 48 by 24 scaled to a width of 32 gives 16, while the
  // refused square one would have come out as high as it is wide.
  EXPECT_EQ(main_window().shown_cursor()->image.height, 16u) << "the first shape, 48 × 24";
}

TEST_F(HostCursorTest, TheCacheKeepsTheLargestSerialsAndTheQueueTheNewestShapes) {
  // A redraw after every 64 shapes drains the queue before it overflows, and the one after the
  // loop takes in number 257. That is one more than the cache holds, so the smallest serial, 1,
  // has to go.
  for (uint64_t serial = 1; serial <= 257; ++serial) {
    sink_->push_cursor_shape(shape(serial, 2, 2, 0, 0));
    if (serial % 64 == 0) redraw();
  }
  redraw();
  ASSERT_EQ(app_->pointer().cursor().cache.size(), 256u);
  EXPECT_EQ(app_->pointer().cursor().cache.begin()->first, 2u);
  EXPECT_EQ(app_->pointer().cursor().cache.rbegin()->first, 257u);
  EXPECT_THAT(log_.with_message("cursor: shapes arrived faster than the window could upload them"),
              IsEmpty());
}

TEST_F(HostCursorTest, AHostPositionNothingWeSentExplainsMovesOurPointerOnce) {
  // The frame has the size of the window's surface, so a position in the window and in the picture
  // are the same. Host positions run over the 16-bit range, and 32768 therefore lands in the
  // middle, at 640 by 360.
  session_->frame_map->insert(0, media::demo_frame(1280, 720, 0));
  redraw();
  event(window_event::Focused{true});
  event(window_event::PointerMoved{100, 100});
  ASSERT_THAT(pointer_moves(), SizeIs(1));
  advance(300ms);

  // Near what we sent: an echo of our own move, no warp.
  const HostPoint sent = main_presenter().window_to_host_pointer(100, 100);
  // An offset of 200 in host units is about 4 pixels on a picture 1280 wide, close enough to pass
  // for our own move coming back. The 300 ms between sending and this report become the measured
  // echo window.
  sink_->set_cursor_state(1, uint16_t(sent.x + 200), sent.y, true);
  redraw();
  EXPECT_THAT(main_window().warps, IsEmpty());
  EXPECT_EQ(app_->pointer().cursor().history.echo_window(), 300ms);

  // Far from anything we sent, and no move of ours in flight: the pointer follows the host,
  // even though the system refused to move it.
  advance(300ms);
  sink_->set_cursor_state(1, 32768, 32768, true);
  redraw();
  ASSERT_THAT(main_window().warps, SizeIs(1));
  const auto [x, y] = main_window().warps[0];
  EXPECT_NEAR(x, 640, 1);
  EXPECT_NEAR(y, 360, 1);
  EXPECT_EQ(app_->pointer().cursor().warps.fired, 1u);
  // The logged text contains two runs of 18 spaces; they are built explicitly here so that the
  // expectation matches them and the number can be read.
  const auto moved = log_.with_message(
      "cursor: the client MOVED this machine's real pointer, because the host reported" +
      std::string(18, ' ') + "one nothing we sent explains. The first is logged in full; the " +
      "rest are counted" + std::string(18, ' ') + "on the per-second warp line");
  ASSERT_THAT(moved, SizeIs(1));
  EXPECT_EQ(moved[0].field("from"), "100,100");
  EXPECT_EQ(moved[0].field("to"), "640,360");
  EXPECT_EQ(moved[0].field("host_normalized"), "32768,32768");

  // The system's report of that move is not sent back; the next move is.
  event(window_event::PointerMoved{x + 1, y});
  EXPECT_THAT(pointer_moves(), IsEmpty());
  EXPECT_EQ(app_->pointer().cursor().warps.swallowed, 1u);
  event(window_event::PointerMoved{x + 1, y});
  EXPECT_THAT(pointer_moves(), SizeIs(1));

  // The same report again changes nothing.
  redraw();
  EXPECT_THAT(main_window().warps, SizeIs(1));
}

TEST_F(HostCursorTest, AWarpNeedsTheFocusThePointerInsideAndNoMonitorWindow) {
  struct Case {
    std::string name;
    bool focused;
    bool inside;
    bool monitor_window;
    uint32_t declined;
  };
  // The last number is how many warps are counted as declined. With a monitor window open the warp
  // is not even considered, so it stays at 0 there.
  const std::vector<Case> cases{{"unfocused", false, true, false, 1},
                                {"the pointer outside", true, false, false, 1},
                                {"a monitor window open", true, true, true, 0}};
  uint16_t at = 1000;
  for (const Case& c : cases) {
    app_->monitors().clear();
    app_->pointer().cursor().warps = {};
    app_->focus().note_main_focus(c.focused);
    app_->pointer().left();
    if (c.inside) app_->pointer().moved_to(10.0f, 10.0f);
    if (c.monitor_window) add_monitor_window(900, 1);
    advance(1s);
    // Each case reports a place not reported before, 6000, 11000 and 16000, because a repeated
    // report is ignored and would pass without testing the condition. The second that goes by
    // beforehand keeps recent moves from explaining it.
    at = uint16_t(at + 5000);
    sink_->set_cursor_state(1, at, at, true);
    redraw();
    EXPECT_THAT(main_window().warps, IsEmpty()) << c.name;
    EXPECT_EQ(app_->pointer().cursor().warps.fired, 0u) << c.name;
    EXPECT_EQ(app_->pointer().cursor().warps.declined, c.declined) << c.name;
  }
}

}  // namespace
}  // namespace tavren::client
