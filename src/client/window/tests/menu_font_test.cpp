#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "client/window/native/imgui_shared.hpp"

namespace tavren::client {
namespace {

// A glyph's ink as the atlas holds it, one text row per pixel row: '#' inked, '.' blank.
std::string ink_of(const ImFontAtlas& atlas, const ImFontGlyph& glyph) {
  const int left = int(glyph.U0 * float(atlas.TexWidth) + 0.5f);
  const int top = int(glyph.V0 * float(atlas.TexHeight) + 0.5f);
  const int right = int(glyph.U1 * float(atlas.TexWidth) + 0.5f);
  const int bottom = int(glyph.V1 * float(atlas.TexHeight) + 0.5f);
  std::string ink;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x)
      ink += atlas.TexPixelsAlpha8[y * atlas.TexWidth + x] > 127 ? '#' : '.';
    ink += '\n';
  }
  return ink;
}

// The menus' font draws "USB Passthrough…" with an ellipsis of its own full stops, where the
// toolkit's built-in font alone has none and would draw its "?".
TEST(MenuFontTest, TheEllipsisIsThreeOfTheFontsFullStopsInOneCharactersRoom) {
  ImGuiContextScope scope(nullptr);
  ImGuiContext* context = make_menu_context();
  ASSERT_NE(context, nullptr);
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas.Fonts.size(), 1);
  const ImFont& font = *atlas.Fonts[0];
  const ImFontGlyph* stop = font.FindGlyphNoFallback('.');
  const ImFontGlyph* ellipsis = font.FindGlyphNoFallback(kEllipsis);
  ASSERT_NE(stop, nullptr);
  ASSERT_NE(ellipsis, nullptr);
  EXPECT_EQ(ellipsis->AdvanceX, stop->AdvanceX);
  EXPECT_EQ(ellipsis->Y0, stop->Y0);
  EXPECT_EQ(ellipsis->Y1, stop->Y1);
  EXPECT_GE(ellipsis->X0, 0.0f);
  EXPECT_LE(ellipsis->X1, ellipsis->AdvanceX);

  std::string three;
  const std::string one = ink_of(atlas, *stop);
  for (size_t start = 0; start < one.size(); start = one.find('\n', start) + 1) {
    const std::string row = one.substr(start, one.find('\n', start) - start);
    const std::string gap(row.size(), '.');
    three += row + gap + row + gap + row + "\n";
  }
  EXPECT_EQ(ink_of(atlas, *ellipsis), three);
  EXPECT_NE(one.find('#'), std::string::npos) << "the full stop keeps its ink";

  const float with_ellipsis =
      font.CalcTextSizeA(font.FontSize, FLT_MAX, 0.0f, "USB Passthrough\u2026").x;
  EXPECT_EQ(with_ellipsis, font.CalcTextSizeA(font.FontSize, FLT_MAX, 0.0f, "USB Passthrough.").x);
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace tavren::client
