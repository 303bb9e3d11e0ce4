#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/keyboard_layout.hpp"
#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/x_test_server.hpp"

// Last: Xlib's macros (Status, None) would rename what follows.
#include <X11/Xlib.h>

namespace tavren::platform {
namespace {

using tavren::testing::ChildProcess;
using tavren::testing::IsOk;
using tavren::testing::ScopedEnv;
using tavren::testing::XTestServer;

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

TEST(KeyboardLayout, WithoutADisplayItIsNotKorean) {
  ScopedEnv env;
  env.unset("DISPLAY");
  EXPECT_FALSE(keyboard_layout_is_korean());
}

void use_layouts(const std::string& layouts) {
  auto program = ChildProcess::start({"setxkbmap", "-layout", layouts});
  ASSERT_THAT(program, IsOk());
  ASSERT_EQ(program->wait_for(std::chrono::seconds(20)), std::optional<int>(0)) << layouts;
}

// The active group decides, not whether a Korean layout is loaded at all. (Xvfb keeps one group
// in its controls whatever the keymap holds, so a group lock does not stick there: the first
// layout of the list is the active one.)
TEST(KeyboardLayout, FollowsTheActiveGroupOfTheServer) {
  auto server = XTestServer::start("640x480x24");
  ASSERT_THAT(server, IsOk());
  ScopedEnv env;
  env.set("DISPLAY", server->display());
  // Held open throughout: Xvfb goes back to its first keymap when its last client leaves.
  const std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(server->display().c_str()));
  ASSERT_NE(display, nullptr);

  EXPECT_FALSE(keyboard_layout_is_korean());
  use_layouts("us,kr");
  EXPECT_FALSE(keyboard_layout_is_korean());
  use_layouts("kr,us");
  EXPECT_TRUE(keyboard_layout_is_korean());
  use_layouts("de");
  EXPECT_FALSE(keyboard_layout_is_korean());
}

}  // namespace
}  // namespace tavren::platform
