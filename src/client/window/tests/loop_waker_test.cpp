#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <thread>

#include "client/window/system/loop_waker.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A rest far longer than the bound below, so that only a wake ends it in time.
constexpr auto kLongRest = 120s;
// Only a guard against a wake that never arrives; generous for a loaded machine.
constexpr auto kHangBound = 60s;

class LoopWakerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
  void TearDown() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
};

// The wake from another thread ends the loop's rest, whether it comes before the rest begins
// (it waits for the loop) or during it. Once per process: on Windows an unread wake stays in
// the thread's queue and would end a second rest by itself.
TEST_F(LoopWakerTest, AWakeFromAnotherThreadEndsTheRest) {
  LoopWaker waker;
  std::thread other([&] { waker.wake(); });
  const auto began = Clock::now();
  waker.rest(nullptr, std::chrono::duration_cast<std::chrono::milliseconds>(kLongRest));
  EXPECT_LT(Clock::now() - began, kHangBound);
  other.join();
}

}  // namespace
}  // namespace tavren::client
