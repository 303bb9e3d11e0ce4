/*
 * Checks the system's real fonts through faces_covering, so the results depend on the fonts
 * installed where the tests run.
 */
#include "platform/fonts/system_fonts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace tavren::platform {
namespace {

using ::testing::UnorderedElementsAreArray;

// The test set's fonts have these: Cyrillic Д, Greek Ω, Arabic ب, CJK 中 and 桌.
constexpr char32_t kScripts[] = {0x0414, 0x03A9, 0x0628, 0x4E2D, 0x684C};

TEST(SystemFonts, EachCodePointGoesToOneFaceThatIsThere) {
  const auto fonts = open_system_fonts();
  const std::vector<SystemFontFace> faces = fonts->faces_covering(kScripts);
  ASSERT_FALSE(faces.empty());
  std::vector<char32_t> covered;
  for (const SystemFontFace& face : faces) {
    EXPECT_TRUE(std::filesystem::is_regular_file(face.file)) << face.file;
    EXPECT_GE(face.face_index, 0);
    EXPECT_FALSE(face.covers.empty()) << face.file;
    covered.insert(covered.end(), face.covers.begin(), face.covers.end());
  }
  // The match counts duplicates: a code point given to two faces would make six entries against
  // five and fail, as would a missing one.
  EXPECT_THAT(covered, UnorderedElementsAreArray(kScripts));
}

TEST(SystemFonts, CodePointsNoFontHasAreLeftOut) {
  const auto fonts = open_system_fonts();
  // An empty request gets its answer before fontconfig is loaded.
  EXPECT_TRUE(fonts->faces_covering({}).empty());
  const char32_t unassigned[] = {0x0378, 0x0379};
  EXPECT_TRUE(fonts->faces_covering(unassigned).empty());
  const char32_t mixed[] = {0x0378, 0x0414};
  // U+0378 is never covered, so the search goes on past the face that took U+0414; later fonts
  // must not add empty faces.
  const auto faces = fonts->faces_covering(mixed);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].covers, std::vector<char32_t>{0x0414});
}

}  // namespace
}  // namespace tavren::platform
