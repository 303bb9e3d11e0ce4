#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "client/window/system/loop_turn.hpp"
#include "client/window/tests/viewer_handlers_fixture.hpp"
#include "media/decode/demo_pattern.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;
using ::testing::Each;
using ::testing::SizeIs;
using testing::ViewerHandlersTest;

// The viewer's handlers as the loop calls them.
class ViewerHandlers final : public EventLoopHandler {
 public:
  explicit ViewerHandlers(ViewerApp& app) : app_(app) {}
  void resumed(WindowLibrary& loop) override { handle_resumed(app_, loop); }
  void window_event(WindowLibrary& loop, WindowId window, const WindowEvent& event) override {
    handle_window_event(app_, loop, window, event);
  }
  void about_to_wait(WindowLibrary& loop) override { handle_about_to_wait(app_, loop); }

 private:
  ViewerApp& app_;
};

// The fake windows' side of a turn: no events, their redraw requests run, and each rest
// noted with whether a decoded picture was waiting for the main window then.
class FakeLoopSource final : public LoopSource {
 public:
  FakeLoopSource(testing::FakeWindowLibrary& library, EventLoopHandler& handler,
                 const media::FrameMap& frames)
      : library_(library), handler_(handler), frames_(frames) {}

  bool pump() override { return false; }
  bool deliver_redraws() override {
    bool any = false;
    for (const auto& window : library_.windows) {
      int& ran = ran_[window->id()];
      if (ran == window->redraw_requests) continue;
      ran = window->redraw_requests;
      any = true;
      handler_.window_event(library_, window->id(), window_event::RedrawRequested{});
    }
    return any;
  }
  bool show_drawn() override { return false; }
  bool redraw_pending() const override {
    for (const auto& window : library_.windows) {
      const auto ran = ran_.find(window->id());
      if (window->redraw_requests != (ran == ran_.end() ? 0 : ran->second)) return true;
    }
    return false;
  }
  bool exit_requested() const override { return library_.exits > 0; }
  void rest(std::chrono::milliseconds) override { rests.push_back(frames_.has_frame(0)); }

  std::vector<bool> rests;  // per rest: a picture waited in the frame map

 private:
  testing::FakeWindowLibrary& library_;
  EventLoopHandler& handler_;
  const media::FrameMap& frames_;
  std::map<WindowId, int> ran_;
};

class LoopTurnTest : public ViewerHandlersTest {
 protected:
  void SetUp() override {
    ViewerHandlersTest::SetUp();
    resumed_app();
    session_->status.replace(Connected{});
    handlers_.emplace(*app_);
    source_.emplace(loop_, *handlers_, *session_->frame_map);
  }
  void turns(int count) {
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(run_loop_turn(*source_, *handlers_, loop_));
  }

  std::optional<ViewerHandlers> handlers_;
  std::optional<FakeLoopSource> source_;
};

// On the injected clock nothing else asks for a redraw: a picture decoded while the loop
// rests (the decode thread's insert, which wakes it) is drawn in the very next turn, and the
// frame map holds nothing past that turn.
TEST_F(LoopTurnTest, APictureDecodedWhileTheLoopRestsIsDrawnInTheNextTurn) {
  turns(2);
  ASSERT_THAT(source_->rests, SizeIs(2)) << "an idle loop rests at every turn";
  for (uint64_t pts = 1; pts <= 3; ++pts) {
    session_->frame_map->insert(0, media::demo_frame(64, 36, pts));
    turns(1);
    EXPECT_FALSE(session_->frame_map->has_frame(0))
        << "picture " << pts << " waited in the frame map past the loop's next turn";
    ASSERT_THAT(main_presenter().presented, SizeIs(pts));
    EXPECT_EQ(std::get<media::CpuFrame>(main_presenter().presented.back()).pts_ms, pts);
    turns(1);
  }
  EXPECT_THAT(source_->rests, Each(false)) << "the loop rested while a picture waited";
  EXPECT_THAT(source_->rests, SizeIs(5u)) << "once drawn, the loop rests again";
}

// The heartbeat's redraw runs in the turn whose tick asked for it; with nothing new it draws
// nothing, and the loop rests again in the turn after.
TEST_F(LoopTurnTest, TheHeartbeatRedrawsWithoutDrawingAndTheLoopThenRests) {
  turns(1);
  advance(8ms);
  const size_t rested = source_->rests.size();
  turns(1);
  EXPECT_EQ(source_->rests.size(), rested) << "the turn that redraws does not rest";
  EXPECT_EQ(app_->title_stats().redraw_requests(), 1u);
  EXPECT_THAT(main_presenter().presented, SizeIs(0));
  turns(1);
  EXPECT_EQ(source_->rests.size(), rested + 1);
  EXPECT_EQ(app_->title_stats().redraw_requests(), 1u);
}

TEST_F(LoopTurnTest, ADecodedPictureWakesTheLoop) {
  const int before = loop_.wakes->load();
  session_->frame_map->insert(0, media::demo_frame(8, 8, 1));
  session_->frame_map->insert(1, media::demo_frame(8, 8, 1));
  EXPECT_EQ(loop_.wakes->load(), before + 2);
}

TEST_F(LoopTurnTest, AnExitAskedForInARedrawEndsTheTurn) {
  main_presenter().fail_presents = true;
  session_->frame_map->insert(0, media::demo_frame(8, 8, 1));
  EXPECT_FALSE(run_loop_turn(*source_, *handlers_, loop_));
  EXPECT_EQ(loop_.exits, 1);
  EXPECT_THAT(source_->rests, SizeIs(0)) << "the turn went on after the exit";
}

}  // namespace
}  // namespace tavren::client
