/*
 * Checks the order in which queued window frames are swapped, using a log instead of a screen. A
 * test adds frames with a callback that tells whether the GPU is done, attaches hooks to run once
 * a frame is shown, then asks the queue to show some or all of them. The swap function, the hooks
 * and the work done meanwhile append to one shared log, so comparing it checks their order
 * relative to each other.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/present/swap_queue.hpp"

namespace tavren::client {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The queue never looks inside a window: any distinct addresses stand for two of them.
std::shared_ptr<SDL_Window> fake_window() {
  // The deleter casts back to char because that is what was allocated; SDL_Window must never be
  // deleted or dereferenced here.
  return std::shared_ptr<SDL_Window>(reinterpret_cast<SDL_Window*>(new char),
                                     [](SDL_Window* w) { delete reinterpret_cast<char*>(w); });
}

// A frame whose drawing the GPU finishes after it has been asked `busy_for` times.
SwapQueue::Drawn finished_after(int busy_for) {
  // The count is shared so that copies of the callback continue it. With busy_for 1 the first
  // question gets false and the second true; with 0 the first already gets true.
  auto asked = std::make_shared<int>(0);
  return [asked, busy_for](std::chrono::microseconds) { return (*asked)++ >= busy_for; };
}

class SwapQueueTest : public ::testing::Test {
 protected:
  // A window that is neither a_ nor b_ is logged as "?", which is how a third window shows up.
  std::string name(SDL_Window* window) const {
    return window == a_.get() ? "a" : window == b_.get() ? "b" : "?";
  }
  std::function<void()> note(std::string what) {
    return [this, what] { log_.push_back(what); };
  }

  std::shared_ptr<SDL_Window> a_ = fake_window();
  std::shared_ptr<SDL_Window> b_ = fake_window();
  std::vector<std::string> log_;
  SwapQueue queue_{[this](SDL_Window* window) { log_.push_back("swap " + name(window)); }};
};

TEST_F(SwapQueueTest, ShowsFramesInTheOrderDrawnEachBeforeWhatWaitedForIt) {
  queue_.add(a_, finished_after(0));
  queue_.after_shown(a_.get(), note("a shown"));
  queue_.add(b_, finished_after(0));
  queue_.after_shown(b_.get(), note("b shown"));
  // Adding a frame or a hook swaps nothing by itself.
  EXPECT_THAT(log_, IsEmpty());

  EXPECT_TRUE(queue_.show_all(note("meanwhile")));
  EXPECT_THAT(log_,
              ElementsAre("meanwhile", "swap a", "a shown", "meanwhile", "swap b", "b shown"));
  EXPECT_TRUE(queue_.empty());
  // The result tells whether there was anything to show, so a second call on the emptied queue
  // returns false.
  EXPECT_FALSE(queue_.show_all(note("meanwhile")));
}

TEST_F(SwapQueueTest, EventsAreDeliveredWhileTheGpuDrawsAndOnceMoreBeforeTheSwap) {
  queue_.add(a_, finished_after(3));
  queue_.after_shown(a_.get(), note("a shown"));
  // A look without waiting and a wait after each delivery: done at the second wait, whose
  // events are delivered before the swap.
  queue_.show_all(note("events"));
  EXPECT_THAT(log_, ElementsAre("events", "events", "events", "swap a", "a shown"));
}

TEST_F(SwapQueueTest, AFrameDrawnWhileTheGpuIsBusyIsShownInTheSameCall) {
  queue_.add(a_, finished_after(1));
  bool drew_again = false;
  queue_.show_all([&] {
    // Just the first delivery adds b's frame, while a's is still unfinished; later deliveries
    // return at once.
    if (std::exchange(drew_again, true)) return;
    queue_.add(b_, finished_after(0));
  });
  EXPECT_THAT(log_, ElementsAre("swap a", "swap b"));
  EXPECT_TRUE(queue_.empty());
}

// The second add joins the frame already queued for that window, yet both hooks are kept and run
// in the order given.
TEST_F(SwapQueueTest, AWindowDrawnAgainBeforeItsSwapIsSwappedOnceForBoth) {
  queue_.add(a_, finished_after(0));
  queue_.after_shown(a_.get(), note("first"));
  queue_.add(a_, finished_after(0));
  queue_.after_shown(a_.get(), note("second"));
  queue_.show_all(note("meanwhile"));
  EXPECT_THAT(log_, ElementsAre("meanwhile", "swap a", "first", "second"));
}

TEST_F(SwapQueueTest, ShowingOneWindowLeavesTheOthersQueued) {
  queue_.add(a_, finished_after(0));
  queue_.add(b_, finished_after(0));
  // Showing a single window takes no work to run meanwhile, and b goes ahead of the older frame of
  // a.
  queue_.show(b_.get());
  EXPECT_THAT(log_, ElementsAre("swap b"));
  queue_.show_all(note("meanwhile"));
  EXPECT_THAT(log_, ElementsAre("swap b", "meanwhile", "swap a"));
}

TEST_F(SwapQueueTest, BeforeTheContextGoesToAWindowTheOthersFramesAreShownInTheOrderDrawn) {
  const auto c = fake_window();
  queue_.add(b_, finished_after(0));
  queue_.after_shown(b_.get(), note("b shown"));
  queue_.add(a_, finished_after(0));
  queue_.add(c, finished_after(0));
  queue_.show_others(a_.get());
  // The frame of a was queued between the other two and is skipped without disturbing their order.
  EXPECT_THAT(log_, ElementsAre("swap b", "b shown", "swap ?"));
  EXPECT_FALSE(queue_.empty()) << "the window's own frame waits";
  queue_.show_all(note("meanwhile"));
  EXPECT_THAT(log_, ElementsAre("swap b", "b shown", "swap ?", "meanwhile", "swap a"));
}

// With no frame pending there is no swap to wait for, so the hook runs inside the call.
TEST_F(SwapQueueTest, NothingQueuedRunsTheShownHookAtOnce) {
  queue_.after_shown(a_.get(), note("shown"));
  EXPECT_THAT(log_, ElementsAre("shown"));
}

TEST_F(SwapQueueTest, AWindowGoneBeforeItsSwapIsNeitherSwappedNorReportedShown) {
  queue_.add(a_, finished_after(0));
  queue_.after_shown(a_.get(), note("a shown"));
  queue_.add(b_, finished_after(0));
  // This drops the fixture's reference; had the queue kept the window alive, the log would show
  // "swap ?". The gone window's turn still delivers events once, hence two entries before b's
  // swap.
  a_.reset();
  queue_.show_all(note("meanwhile"));
  EXPECT_THAT(log_, ElementsAre("meanwhile", "meanwhile", "swap b"));
}

}  // namespace
}  // namespace tavren::client
