/*
 * Checks how overlay text is fitted to a window: a pixel width becomes a number of character
 * cells, and that number sets where text is cut into lines.
 */
#include "client/present/overlay_wrap.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavren::client {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(OverlayWrap, ColumnsAreTheCellsBetweenTheMargins) {
  EXPECT_EQ(overlay_columns(0), 0u);
  EXPECT_EQ(overlay_columns(12), 0u);
  EXPECT_EQ(overlay_columns(24), 1u);
  // Cells are 12 pixels wide and the margins take 12 together: (1000 - 12) / 12 is 82.3, rounded
  // down to 82.
  EXPECT_EQ(overlay_columns(1000), 82u);
  EXPECT_EQ(overlay_columns(1280), 105u);
}

TEST(OverlayWrap, LinesAreCutAtTheirLastBlankOrWhereTheyEnd) {
  const struct {
    const char* text;
    std::size_t columns;
    std::vector<std::string> lines;
  } cases[] = {
      {"fits in one", 11, {"fits in one"}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 8, {"one two", "three"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab cdefghij", 4, {"ab", "cdef", "ghij"}},
      // A character of several bytes takes one cell and is never cut.
      {"\u00e9t\u00e9 d\u00e9j\u00e0", 4, {"\u00e9t\u00e9", "d\u00e9j\u00e0"}},
      {"", 4, {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(wrap_overlay_text(c.text, c.columns), ElementsAreArray(c.lines)) << c.text;
  }
  // Zero columns act as one, so text still comes out in a window too narrow for a cell.
  EXPECT_THAT(wrap_overlay_text("ab", 0), ElementsAre("a", "b"));
}

}  // namespace
}  // namespace tavren::client
