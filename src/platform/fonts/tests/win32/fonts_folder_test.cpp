#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fonts/system_fonts.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::platform {
namespace {

using tavren::testing::ScopedEnv;
using tavren::testing::TempDir;
using ::testing::ElementsAre;

// Cyrillic Д, Greek Ω, Arabic ب, CJK 中 and 桌, and Samaritan ࠀ, a block the folder has no
// known face for.
constexpr char32_t kScripts[] = {0x0414, 0x03A9, 0x0628, 0x4E2D, 0x684C, 0x0800};

// A Windows folder of the test's own, whose fonts folder holds the named files.
class FontsFolderTest : public ::testing::Test {
 protected:
  void use_fonts(std::initializer_list<std::string_view> files) {
    for (std::string_view file : files)
      dir_.write("Fonts/" + std::string(file), "font");
    env_.set("WINDIR", dir_.path().string());
  }
  std::filesystem::path font(std::string_view file) const { return dir_.path() / "Fonts" / file; }

  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(FontsFolderTest, EachCodePointGoesToTheFaceWindowsDrawsItsBlockWith) {
  use_fonts({"segoeui.ttf", "msyh.ttc", "malgun.ttf"});
  const auto faces = open_system_fonts()->faces_covering(kScripts);
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].file, font("segoeui.ttf"));
  EXPECT_EQ(faces[0].face_index, 0);
  EXPECT_THAT(faces[0].covers, ElementsAre(0x0414, 0x03A9, 0x0628));
  EXPECT_EQ(faces[1].file, font("msyh.ttc"));
  EXPECT_THAT(faces[1].covers, ElementsAre(0x4E2D, 0x684C));
}

TEST_F(FontsFolderTest, ABlockWhoseFontIsMissingIsLeftOut) {
  use_fonts({"msyh.ttc"});
  const auto faces = open_system_fonts()->faces_covering(kScripts);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].file, font("msyh.ttc"));
  EXPECT_THAT(faces[0].covers, ElementsAre(0x4E2D, 0x684C));

  env_.unset("WINDIR");
  EXPECT_TRUE(open_system_fonts()->faces_covering(kScripts).empty());
}

}  // namespace
}  // namespace tavren::platform
