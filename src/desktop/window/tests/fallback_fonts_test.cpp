/*
 * Checks how the window's fonts pick up characters that the embedded faces lack. The tests pass
 * texts to note(), which marks the fonts outdated when a character is new and missing, and then
 * install again and rebuild the atlas. Glyph lookups and text widths across the text roles show
 * the result, and captured log events show what was reported. Nothing noted is drawable until that
 * second install.
 */
#include "desktop/window/style/fallback_fonts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

#include "desktop/tests/headless_ui.hpp"
#include "desktop/window/style/native/fonts.hpp"
#include "env/log.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::style {
namespace {

// Desktop names in four scripts the embedded faces lack; the test set's fonts draw them.
constexpr std::array<std::string_view, 4> kNames{
    "Рабочий стол",        // Cyrillic
    "Επιφάνεια εργασίας",  // Greek
    "远程桌面",            // CJK
    "سطح المكتب",          // Arabic
};

// The text must be valid UTF-8, as each decode result is used unchecked. Repeated characters are
// kept, so counts made from this list are per occurrence.
std::vector<ImWchar> non_ascii_of(std::string_view text) {
  std::vector<ImWchar> code_points;
  while (!text.empty()) {
    const auto decoded = platform::decode_utf8(text);
    if (decoded->code_point > 0x7F) code_points.push_back(ImWchar(decoded->code_point));
    text.remove_prefix(decoded->length);
  }
  return code_points;
}

// ImGui builds the atlas when its pixels are asked for, and glyphs can be looked up only after
// that; the pixels themselves are not used.
void build_atlas() {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
}

// How many of the roles' fonts lack a glyph of the text.
int glyphs_lacking(std::string_view text) {
  int lacking = 0;
  // Sums over roles and characters: two missing characters in each of three roles would count as
  // 6.
  for (int role = 0; role < int(TextRole::Count); ++role) {
    for (ImWchar code_point : non_ascii_of(text))
      lacking += font(TextRole(role))->FindGlyphNoFallback(code_point) == nullptr ? 1 : 0;
  }
  return lacking;
}

float width_in(TextRole role, std::string_view text) {
  ImFont* face = font(role);
  return face->CalcTextSizeA(face->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size())
      .x;
}

// A system that offers a file that is not there.
class VanishedFont final : public platform::SystemFonts {
 public:
  // Claims to cover whatever is asked, so the failure comes from reading the file and not from
  // finding no face.
  std::vector<platform::SystemFontFace> faces_covering(
      std::span<const char32_t> code_points) override {
    return {{"/nonexistent/font.ttf", 0, {code_points.begin(), code_points.end()}}};
  }
};

class FallbackFontsTest : public ::testing::Test {
 protected:
  void install(float zoom = 1.0f) {
    fonts_.install(ImGui::GetIO(), zoom);
    build_atlas();
  }

  // Declared before fonts_, so it is constructed first and destroyed last.
  tavren::testing::HeadlessUi ui_;
  FallbackFonts fonts_;
};

TEST_F(FallbackFontsTest, NamesInOtherScriptsGainTheirGlyphsAfterOneRebuild) {
  install();
  // Copied by value, because the comparison comes after the fonts have been installed again.
  const ImFontGlyph latin = *font(TextRole::Body)->FindGlyphNoFallback('A');
  const float heading_latin = width_in(TextRole::Heading, "Tavren é");
  for (std::string_view name : kNames) {
    EXPECT_GT(glyphs_lacking(name), 0) << name;
    fonts_.note(name);
  }
  EXPECT_TRUE(fonts_.outdated());

  log::Capture logs;
  install();
  for (std::string_view name : kNames)
    EXPECT_EQ(glyphs_lacking(name), 0) << name;
  // The embedded faces still draw Latin: the same glyph as before.
  const ImFontGlyph& after = *font(TextRole::Body)->FindGlyphNoFallback('A');
  // Texture coordinates are left out: a glyph may sit elsewhere in an atlas that holds more
  // glyphs.
  const auto metrics = [](const ImFontGlyph& glyph) {
    return std::array{glyph.AdvanceX, glyph.X0, glyph.X1, glyph.Y0, glyph.Y1};
  };
  EXPECT_EQ(metrics(after), metrics(latin));
  EXPECT_FLOAT_EQ(width_in(TextRole::Heading, "Tavren é"), heading_latin);
  const auto events = logs.events();
  // One event for the whole rebuild, though four names were noted.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "the window's fonts draw characters from the system's fonts");

  // The same texts in the frames that follow ask for nothing more.
  for (std::string_view name : kNames)
    fonts_.note(name);
  EXPECT_FALSE(fonts_.outdated());
}

TEST_F(FallbackFontsTest, TheSystemsGlyphsAreMeasuredInPointsAtEveryZoom) {
  install();
  fonts_.note(kNames[0]);
  fonts_.note(kNames[2]);
  install();
  const float cyrillic = width_in(TextRole::Body, kNames[0]);
  const float cjk = width_in(TextRole::Chip, kNames[2]);
  // Nothing is noted again before this install: characters noted earlier must carry over to the
  // new zoom.
  install(2.0f);
  EXPECT_EQ(glyphs_lacking(kNames[0]) + glyphs_lacking(kNames[2]), 0);
  EXPECT_NEAR(width_in(TextRole::Body, kNames[0]), cyrillic, 1.0f);
  EXPECT_NEAR(width_in(TextRole::Chip, kNames[2]), cjk, 1.0f);
}

TEST_F(FallbackFontsTest, ACharacterNoFontHasIsLookedUpOnce) {
  install();
  const std::string_view unassigned = "\u0378";  // no character yet
  const std::string_view latin_1 = "Café";       // the embedded faces have it
  fonts_.note(latin_1);
  EXPECT_FALSE(fonts_.outdated());
  fonts_.note(unassigned);
  EXPECT_TRUE(fonts_.outdated());
  install();
  // One character, missing once in each role.
  EXPECT_EQ(glyphs_lacking(unassigned), int(TextRole::Count));
  fonts_.note(unassigned);
  // Still without a glyph, yet not asked for again, so a frame that keeps drawing it does not
  // cause endless rebuilds.
  EXPECT_FALSE(fonts_.outdated());
}

TEST(FallbackFonts, AFontFileThatCannotBeReadIsWarnedAboutAndLeftOut) {
  tavren::testing::HeadlessUi ui;
  FallbackFonts fonts(std::make_unique<VanishedFont>());
  fonts.install(ImGui::GetIO(), 1.0f);
  build_atlas();
  fonts.note(kNames[0]);
  log::Capture logs;
  fonts.install(ImGui::GetIO(), 1.0f);
  build_atlas();
  // The Cyrillic name has 7 + 4 = 11 letters, repeats included; its space is ASCII and not
  // counted.
  EXPECT_EQ(glyphs_lacking(kNames[0]), int(TextRole::Count) * 11);
  const auto events = logs.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "a system font could not be read");
  EXPECT_EQ(events[0].target, "tavren::style");
  // The failed read is not retried either: the characters count as looked up.
  EXPECT_FALSE(fonts.outdated());
}

}  // namespace
}  // namespace tavren::desktop::style
