/*
 * Checks the argument a later launch passes on: relative paths are joined to its own working
 * folder, which the running instance need not share, while links, absolute paths and an empty
 * argument stay as they are.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/instance/hand_over.hpp"

namespace tavren::desktop {
namespace {

TEST(HandOverArgument, FilesBecomeAbsoluteLinksStay) {
  const std::filesystem::path cwd = "/home/user/Downloads";
  EXPECT_EQ(hand_over_argument("desk.tavren", cwd), "/home/user/Downloads/desk.tavren");
  // The dots are folded away: /home/user/Downloads/../x/./desk.tavren becomes
  // /home/user/x/desk.tavren.
  EXPECT_EQ(hand_over_argument("../x/./desk.tavren", cwd), "/home/user/x/desk.tavren");
  EXPECT_EQ(hand_over_argument("/tmp/desk.tavren", cwd), "/tmp/desk.tavren");
  EXPECT_EQ(hand_over_argument("tavren://connect/abc", cwd), "tavren://connect/abc");
  EXPECT_EQ(hand_over_argument("VESK://connect/abc", cwd), "VESK://connect/abc");
  EXPECT_EQ(hand_over_argument("--Register", cwd), "/home/user/Downloads/--Register");
  EXPECT_EQ(hand_over_argument("", cwd), "");
}

}  // namespace
}  // namespace tavren::desktop
