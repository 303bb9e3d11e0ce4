/*
 * Checks what a second launch passes on for its argument on Windows: file paths are made absolute
 * against the launch folder, while ticket links pass unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/instance/hand_over.hpp"

namespace tavren::desktop {
namespace {

// Windows' paths: a drive's, a share's, and one on the current drive that is not absolute.
TEST(HandOverArgument, FilesBecomeAbsoluteLinksStay) {
  const std::filesystem::path cwd = "C:\\Users\\user\\Downloads";
  EXPECT_EQ(hand_over_argument("desk.tavren", cwd), "C:\\Users\\user\\Downloads\\desk.tavren");
  EXPECT_EQ(hand_over_argument("..\\x\\.\\desk.tavren", cwd), "C:\\Users\\user\\x\\desk.tavren");
  EXPECT_EQ(hand_over_argument("D:\\tickets\\desk.tavren", cwd), "D:\\tickets\\desk.tavren");
  EXPECT_EQ(hand_over_argument("\\\\server\\share\\desk.tavren", cwd),
            "\\\\server\\share\\desk.tavren");
  EXPECT_EQ(hand_over_argument("tavren://connect/abc", cwd), "tavren://connect/abc");
  // The scheme is recognised in any letter case and handed on as typed.
  EXPECT_EQ(hand_over_argument("VESK://connect/abc", cwd), "VESK://connect/abc");
  // Leading dashes do not matter here; the text is treated as a file name.
  EXPECT_EQ(hand_over_argument("--Register", cwd), "C:\\Users\\user\\Downloads\\--Register");
  EXPECT_EQ(hand_over_argument("", cwd), "");
}

}  // namespace
}  // namespace tavren::desktop
