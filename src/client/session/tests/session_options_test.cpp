// The Join's choices that the window's attempt and the capture send, from one reading of
// the preference cells.
#include "client/session/session_options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavren::client {
namespace {

using protocol::PixelSize;

// The defaults are what a run without a window and without stored cells sends: no sizes, no rate
// cap, one monitor, full colour at full resolution. A case therefore spells out its fields only up
// to the last one that differs.
struct Expected {
  std::optional<PixelSize> display_size;
  std::optional<PixelSize> client_size;
  std::optional<uint32_t> max_fps;
  bool ten_bit = false;
  uint16_t max_monitors = 1;
  bool reduce_color = false;
  bool full_resolution = true;
};

// The two reserved fields are compared with fixed values, not with the case, because neither a
// cell nor a window may change them. The name goes on each check since all cases share one loop.
void expect_options(const media::SessionOptions& got, const Expected& want,
                    const std::string& name) {
  EXPECT_EQ(got.display_size, want.display_size) << name;
  EXPECT_EQ(got.client_size, want.client_size) << name;
  EXPECT_EQ(got.max_fps, want.max_fps) << name;
  EXPECT_EQ(got.ten_bit, want.ten_bit) << name;
  EXPECT_EQ(got.max_monitors, want.max_monitors) << name;
  EXPECT_EQ(got.reduce_color, want.reduce_color) << name;
  EXPECT_EQ(got.full_resolution, want.full_resolution) << name;
  EXPECT_EQ(got.reserved_cap, std::nullopt) << name;
  EXPECT_TRUE(got.reserved_flag) << name;
}

TEST(SessionOptions, TheWindowAndTheCaptureReadTheSameCells) {
  // This window knows no client area and no 10-bit output; `sized` has both, so the pair shows
  // what the window adds to the same cells.
  const WindowView window{PixelSize{2560, 1440}, std::nullopt, false};
  const WindowView sized{PixelSize{2560, 1440}, PixelSize{1280, 720}, true};
  struct Case {
    std::string name;
    std::vector<std::pair<Pref, uint32_t>> cells;
    std::optional<WindowView> window;
    Expected want;
  };
  // Ten bit needs the preference and, with a window, the GPU as well: the same cell gives false
  // under `window` and true for the capture. A stored 7 monitors comes out as 4, while 2 passes
  // unchanged. The frame rate is sent only with a window, 30 when its cell is unset.
  const std::vector<Case> cases{
      {"window, nothing set", {}, window, {PixelSize{2560, 1440}, std::nullopt, 30u}},
      {"capture, nothing set", {}, std::nullopt, {}},
      {"window, every cell set",
       {{Pref::MaxFps, 60},
        {Pref::MaxMonitors, 7},
        {Pref::TenBit, kCellOn},
        {Pref::ReduceColor, kCellOn},
        {Pref::FullResolution, kCellOff}},
       window,
       {PixelSize{2560, 1440}, std::nullopt, 60u, false, 4, true, false}},
      {"capture, every cell set",
       {{Pref::MaxFps, 60},
        {Pref::MaxMonitors, 7},
        {Pref::TenBit, kCellOn},
        {Pref::ReduceColor, kCellOn},
        {Pref::FullResolution, kCellOff}},
       std::nullopt,
       {std::nullopt, std::nullopt, std::nullopt, true, 4, true, false}},
      {"window with a client area and a 10-bit GPU",
       {{Pref::TenBit, kCellOn}, {Pref::MaxMonitors, 2}},
       sized,
       {PixelSize{2560, 1440}, PixelSize{1280, 720}, 30u, true, 2}},
      {"10-bit GPU, preference off",
       {{Pref::TenBit, kCellOff}},
       sized,
       {PixelSize{2560, 1440}, PixelSize{1280, 720}, 30u, false}},
  };
  for (const auto& c : cases) {
    // Fresh preferences for each case, so no cell stored by an earlier one carries over.
    ViewerPrefs prefs;
    for (const auto& [pref, value] : c.cells)
      prefs.store(pref, value);
    expect_options(session_options(prefs, c.window), c.want, c.name);
  }
}

}  // namespace
}  // namespace tavren::client
