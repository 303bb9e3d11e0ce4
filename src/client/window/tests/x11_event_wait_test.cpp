#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "client/window/system/x11_event_wait.hpp"
#include "support/scoped_env.hpp"
#include "support/wait_until.hpp"
#include "support/x_test_server.hpp"

// Last: Xlib's macros (None, Status) would rename what the headers above declare.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace tavren::client {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Far longer than any wake-up takes: a wait that lasts this long was not woken.
constexpr auto kLimit = 30s;
constexpr auto kWoken = 20s;

struct DestroyWindow {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

// SDL's video on an X server of its own, with one hidden window.
class X11EventWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::XTestServer::start();
    ASSERT_TRUE(started.ok()) << started.error().message();
    server_.emplace(std::move(*started));
    env_.set("DISPLAY", server_->display()).unset("WAYLAND_DISPLAY").unset("SDL_VIDEODRIVER");
#if defined(__SANITIZE_ADDRESS__)
    // SDL 2.26 opens a D-Bus connection for the screen saver that libdbus never frees.
    __lsan_disable();
#endif
    const int video = SDL_InitSubSystem(SDL_INIT_VIDEO);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    ASSERT_EQ(video, 0) << SDL_GetError();
    window_.reset(SDL_CreateWindow("wait", 0, 0, 64, 64, SDL_WINDOW_HIDDEN));
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    // Whatever the server has to say about the new window is read and dropped: only what a
    // test sends then ends a wait.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_EQ(SDL_GetWindowWMInfo(window_.get(), &info), SDL_TRUE);
    x_window_ = info.info.x11.window;
    XSync(info.info.x11.display, False);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    wait_.emplace();
  }
  void TearDown() override {
    wait_.reset();
    window_.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // How long a wait with kLimit lasted.
  Clock::duration timed_wait() {
    const auto started = Clock::now();
    EXPECT_TRUE(
        wait_->wait(window_.get(), std::chrono::duration_cast<std::chrono::milliseconds>(kLimit)));
    return Clock::now() - started;
  }

  std::optional<testing::XTestServer> server_;
  testing::ScopedEnv env_;
  std::unique_ptr<SDL_Window, DestroyWindow> window_;
  ::Window x_window_ = 0;
  std::optional<X11EventWait> wait_;
};

TEST_F(X11EventWaitTest, AnEventPushedFromAnotherThreadEndsTheWaitAndIsThere) {
  const uint32_t type = SDL_RegisterEvents(1);
  std::thread pusher([this, type] {
    // While the loop rests: before it, the wait would see the event and not rest at all.
    (void)testing::wait_until([&] { return wait_->resting(); }, kLimit);
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
  });
  const auto waited = timed_wait();
  pusher.join();
  EXPECT_LT(waited, kWoken);
  SDL_Event event{};
  ASSERT_EQ(SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
  EXPECT_EQ(event.type, type);
}

TEST_F(X11EventWaitTest, WhatTheXServerSendsEndsTheWait) {
  const ::Window target = x_window_;
  std::thread sender([this, target] {
    (void)testing::wait_until([&] { return wait_->resting(); }, kLimit);
    Display* other = XOpenDisplay(server_->display().c_str());
    if (other == nullptr) return;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = target;
    message.xclient.format = 32;
    XSendEvent(other, target, False, NoEventMask, &message);
    XCloseDisplay(other);
  });
  const auto waited = timed_wait();
  sender.join();
  EXPECT_LT(waited, kWoken);
}

// Before the first window the caller waits; after it the wait keeps that window's X
// connection, with or without a window.
TEST_F(X11EventWaitTest, AnEventAlreadyWaitingEndsItAtOnceAndTheCallerWaitsUntilTheFirstWindow) {
  EXPECT_FALSE(wait_->wait(nullptr, 1ms));
  SDL_Event event{};
  event.type = SDL_RegisterEvents(1);
  SDL_PushEvent(&event);
  EXPECT_LT(timed_wait(), kWoken);
  EXPECT_TRUE(wait_->wait(nullptr, 1ms));
}

}  // namespace
}  // namespace tavren::client
