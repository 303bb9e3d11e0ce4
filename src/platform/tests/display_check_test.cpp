/*
 * Pins down when a window counts as visible to the user. The table feeds require_visible_driver
 * the driver in use and the display settings: x11, wayland and KMSDRM pass, while offscreen and
 * dummy pass only where the settings name them. The second test covers require_some_display, which
 * gets the settings alone and so can answer without knowing a driver. Both report a missing
 * display in the same words.
 */
#include <gtest/gtest.h>

#include "platform/display_check.hpp"

namespace tavren::platform {
namespace {

struct DriverCase {
  const char* driver;
  DisplayEnv env;
  const char* error;  // null: the window counts as seen
};

TEST(DisplayCheck, DriversThatShowNothingCountOnlyWhenAskedForByName) {
  // The env fields are the requested driver list, DISPLAY and WAYLAND_DISPLAY, in that order. List
  // entries are split at commas and compared whole, ignoring case: "x11,Offscreen" admits
  // offscreen, but "dummyx" does not admit dummy.
  const DriverCase cases[] = {
      {"x11", {std::nullopt, ":0", std::nullopt}, nullptr},
      {"wayland", {std::nullopt, std::nullopt, "wayland-0"}, nullptr},
      {"KMSDRM", {}, nullptr},
      // SDL's fall-backs when no display opens.
      {"offscreen", {}, "no display: set DISPLAY or WAYLAND_DISPLAY"},
      {"dummy", {std::nullopt, "", ""}, "no display: set DISPLAY or WAYLAND_DISPLAY"},
      {"evdev", {}, "no display: set DISPLAY or WAYLAND_DISPLAY"},
      {"offscreen",
       {"x11", std::nullopt, std::nullopt},
       "no display: set DISPLAY or WAYLAND_DISPLAY"},
      {"offscreen",
       {std::nullopt, ":7", std::nullopt},
       "no display: DISPLAY :7 could not be opened; set DISPLAY or WAYLAND_DISPLAY to a running "
       "one"},
      {"offscreen",
       {std::nullopt, std::nullopt, "wayland-1"},
       "no display: WAYLAND_DISPLAY wayland-1 could not be opened; set DISPLAY or "
       "WAYLAND_DISPLAY to a running one"},
      // Named explicitly, as the tests do: wanted, whatever the display variables say.
      {"dummy", {"dummy", std::nullopt, std::nullopt}, nullptr},
      {"offscreen", {"x11,Offscreen", ":0", std::nullopt}, nullptr},
      {"dummy",
       {"dummyx", std::nullopt, std::nullopt},
       "no display: set DISPLAY or WAYLAND_DISPLAY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    const Status status = require_visible_driver(c.driver, c.env);
    if (c.error == nullptr) {
      EXPECT_TRUE(status.ok()) << status.error().full();
    } else {
      // Ends the test on an ok status, since the next line reads the error.
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().full(), c.error);
    }
  }
}

TEST(DisplayCheck, NothingNamedIsNoDisplayBeforeAnyProbe) {
  EXPECT_FALSE(require_some_display({}).ok());
  // Empty variables count as unset, so they get the plain message and not the one about a display
  // that could not be opened.
  EXPECT_EQ(require_some_display({std::nullopt, "", ""}).error().full(),
            "no display: set DISPLAY or WAYLAND_DISPLAY");
  EXPECT_TRUE(require_some_display({"dummy", std::nullopt, std::nullopt}).ok());
  EXPECT_TRUE(require_some_display({std::nullopt, ":0", std::nullopt}).ok());
  EXPECT_TRUE(require_some_display({std::nullopt, std::nullopt, "wayland-0"}).ok());
}

}  // namespace
}  // namespace tavren::platform
