/*
 * Checks that wireless status text in the kernel's table form yields each interface's name, link
 * quality and signal level, and that a missing status file is told apart from one listing no
 * interface.
 */
#include "platform/wireless.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tavren::platform {
namespace {

constexpr const char* kHeading =
    "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
    " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n";

TEST(Wireless, ReadsTheInterfacesOfTheKernelStatus) {
  // One name is indented and the other starts its line, so both layouts are covered; the dot after
  // 70 and -40 must not reach the parsed fields.
  const std::string text = std::string(kHeading) +
                           " wlan0: 0000   70.  -40.  -256        0      0      0      0      0  "
                           "      0\n"
                           "wlp3s0: 0000   45.  -65.  -256        0      0      0      0      0  "
                           "      0\n";
  const auto interfaces = parse_wireless_status(text);
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].name, "wlan0");
  EXPECT_EQ(interfaces[0].link_quality, "70");
  EXPECT_EQ(interfaces[0].signal_level, "-40");
  EXPECT_EQ(interfaces[1].name, "wlp3s0");
  EXPECT_TRUE(parse_wireless_status(kHeading).empty());
}

TEST(Wireless, MissingStatusFileMeansUnknown) {
  testing::TempDir dir;
  EXPECT_FALSE(wireless_interfaces(dir.path() / "wireless").has_value());
  // The heading alone is a readable status, so the result holds an empty list.
  const auto interfaces = wireless_interfaces(dir.write("wireless", kHeading));
  ASSERT_TRUE(interfaces.has_value());
  EXPECT_TRUE(interfaces->empty());
}

}  // namespace
}  // namespace tavren::platform
