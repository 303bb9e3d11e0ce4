/*
 * Checks the native window style by numbers instead of by picture: converted colours, the decoded
 * icon, the sizes of laid-out widgets and the vertices of cached shapes. The widget tests share a
 * fixture that opens a headless frame and window before the body and closes them after it, so a
 * body calls a widget and reads its size straight away. Expected widths are a measured label plus
 * fixed padding, which keeps them independent of the font's own metrics.
 */
#include "desktop/window/style/native/widgets.hpp"

#include <gtest/gtest.h>

#include "desktop/tests/headless_ui.hpp"
#include "desktop/window/launcher_window_options.hpp"
#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/native/shape_cache.hpp"
#include "desktop/window/style/native/window_style.hpp"
#include "desktop/window/style/window_icon.hpp"
#include "env/log.hpp"

namespace tavren::desktop::style {
namespace {

// A premultiplied channel is divided by its alpha and rounded: 8 at alpha 110 gives 8 * 255 / 110
// = 18.5, so 19. At alpha 0 there is nothing to divide by and the result stays zero. White at
// alpha 60 would come to 1083, beyond a channel's range, so the expected colour is opaque white.
TEST(Palette, StoredColoursTurnStraightOnce) {
  const struct {
    Colour stored_as_straight;
    Colour expected;
  } cases[] = {
      {from_premultiplied(8, 14, 24, 110), {19, 32, 56, 110}},  // the modal backdrop
      {from_premultiplied(2, 3, 5, 28), {18, 27, 46, 28}},      // text at alpha 28
      {from_premultiplied(0, 0, 0, 0), {0, 0, 0, 0}},
      // Brighter than its alpha: white that saturates what lies below.
      {from_premultiplied(255, 255, 255, 60), {255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    const Colour& got = c.stored_as_straight;
    EXPECT_EQ(std::tuple(got.r, got.g, got.b, got.a),
              std::tuple(c.expected.r, c.expected.g, c.expected.b, c.expected.a));
  }
}

TEST(WindowIcon, TheBundledIconDecodesAndADamagedOneIsWarnedAbout) {
  const auto icon = load_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 256u);
  EXPECT_EQ(icon->height, 256u);
  EXPECT_EQ(icon->rgba.size(), 256u * 256u * 4u);

  // Capturing starts after the good decode, so the single event expected below belongs to the
  // damaged icon.
  log::Capture logs;
  const auto png = launcher_icon_png();
  // A PNG's signature and header chunk take the first 33 bytes, so this cut leaves them whole and
  // damages what follows.
  const std::vector<uint8_t> cut(png.begin(), png.begin() + 100);
  EXPECT_FALSE(decode_window_icon(cut));
  const auto events = logs.events();
  // The count is asserted first because the next lines index the first event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "tavren::style");
  // Only the start is compared, as the rest of the message is the reason for the failure.
  EXPECT_TRUE(events[0].message.starts_with("the bundled icon did not decode: "))
      << events[0].message;
}

class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fonts and style go in before the frame begins, because ImGui needs its font atlas ready by
    // then.
    install_fonts(ImGui::GetIO());
    apply_window_style(false);
    ui_.begin_frame();
    // Position and size apply to the next Begin only, so they must come before it.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("widgets");
  }
  void TearDown() override {
    ImGui::End();
    ui_.end_frame();
  }
  // ImGui reports the item submitted last, so this has to be read before another widget is drawn.
  static ImVec2 item_size() {
    return ImVec2(ImGui::GetItemRectSize().x, ImGui::GetItemRectSize().y);
  }
  static float label_width(TextRole role, const char* text) {
    // Measured at the face's own size, with no width limit and no wrapping, so the result is the
    // label on one line.
    ImFont* face = font(role);
    return face->CalcTextSizeA(face->FontSize, FLT_MAX, 0.0f, text).x;
  }

  tavren::testing::HeadlessUi ui_;
};

TEST_F(WidgetsTest, ButtonsAreNeverLowerThanTheInteractiveHeight) {
  for (const bool primary : {true, false}) {
    // A short and a long label show that the width follows the text while the height stays at the
    // minimum.
    for (const char* text : {"Go", "Save as a connection"}) {
      EXPECT_FALSE(show_action_button(text, primary).clicked);
      EXPECT_FLOAT_EQ(item_size().y, kMinInteractiveHeight) << text;
      EXPECT_FLOAT_EQ(item_size().x, label_width(TextRole::Body, text) + 32.0f) << text;
    }
  }
  show_menu_arrow_button("more", true, "More ways to add a connection");
  EXPECT_FLOAT_EQ(item_size().x, 40.0f);
  EXPECT_FLOAT_EQ(item_size().y, 40.0f);
}

TEST_F(WidgetsTest, ChipsAndBadgesFitTheirLabelsAndOnlyConnectingAnimates) {
  const float chip_height = font(TextRole::Chip)->FontSize + 8.0f;
  for (int code = 0; code <= 6; ++code) {
    const auto state = RowState(code);
    const ChipResponse chip = show_status_chip(state);
    const std::string label(row_state_label(state));
    // The chip takes 34 beyond its label where the badge below takes 20, though both have the same
    // height.
    EXPECT_FLOAT_EQ(item_size().x, label_width(TextRole::Chip, label.c_str()) + 34.0f) << label;
    EXPECT_FLOAT_EQ(item_size().y, chip_height) << label;
    EXPECT_EQ(chip.animating, state == RowState::Connecting) << label;
  }
  EXPECT_EQ(row_state_label(RowState::InUseByYou), "In use by you");
  show_badge("Next session", kPanel, kTextWeak);
  EXPECT_FLOAT_EQ(item_size().x, label_width(TextRole::Chip, "Next session") + 20.0f);
  EXPECT_FLOAT_EQ(item_size().y, chip_height);
}

// A cached shape is the shape drawn where it is pasted: the same vertices moved, the same
// triangles; it is built once; and pasted past the 65,536 vertices 16-bit indices reach, its
// triangles still name its own vertices (the list starts a new vertex range).
TEST_F(WidgetsTest, CachedShapesAreTheDirectOnesMovedAndBuiltOnce) {
  // Both lists are painted by this one function, so any difference between them comes from the
  // caching.
  const auto paint = [](ImDrawList& draw, ImVec2 at) {
    draw.AddRectFilled(at, ImVec2(at.x + 90.0f, at.y + 40.0f), kAccent.packed(), kButtonRounding);
    draw.AddLine(ImVec2(at.x + 4.0f, at.y + 1.5f), ImVec2(at.x + 86.0f, at.y + 1.5f),
                 kBlack.packed(), 1.0f);
  };
  ImDrawList direct(ImGui::GetDrawListSharedData());
  ImDrawList pasted(ImGui::GetDrawListSharedData());
  for (ImDrawList* list : {&direct, &pasted}) {
    // The reset comes first: it gives the list the draw command that the clip rectangle and the
    // shapes are then added to.
    list->_ResetForNewFrame();
    list->PushClipRectFullScreen();
    list->Flags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill |
                  ImDrawListFlags_AllowVtxOffset;
  }
  // A fractional position would expose a paste that rounds to whole pixels.
  const ImVec2 at(10.5f, 20.25f);
  paint(direct, at);
  int builds = 0;
  const ShapeKey key{0xfee1, 90.0f, 40.0f};
  const auto cached = [&](ImVec2 where) {
    // The shape is built at the origin and moved to its place by paint_cached; the counter shows
    // how often that building happens.
    paint_cached(pasted, where, key, [&](ImDrawList& scratch) {
      ++builds;
      paint(scratch, ImVec2(0.0f, 0.0f));
    });
  };
  cached(at);
  // Equal sizes are asserted because the loops below index both lists with one counter.
  ASSERT_EQ(pasted.VtxBuffer.Size, direct.VtxBuffer.Size);
  ASSERT_EQ(pasted.IdxBuffer.Size, direct.IdxBuffer.Size);
  for (int i = 0; i < direct.VtxBuffer.Size; ++i) {
    // Adding the offset after building can round differently from drawing in place, hence the
    // small tolerance.
    EXPECT_NEAR(pasted.VtxBuffer[i].pos.x, direct.VtxBuffer[i].pos.x, 1e-3f) << i;
    EXPECT_NEAR(pasted.VtxBuffer[i].pos.y, direct.VtxBuffer[i].pos.y, 1e-3f) << i;
    EXPECT_EQ(pasted.VtxBuffer[i].col, direct.VtxBuffer[i].col) << i;
  }
  for (int i = 0; i < direct.IdxBuffer.Size; ++i)
    EXPECT_EQ(pasted.IdxBuffer[i], direct.IdxBuffer[i]) << i;

  const int per_shape = direct.VtxBuffer.Size;
  // Enough pastes to pass 65,536 vertices whatever the shape's size: at 50 vertices each, 1,401
  // pastes add 70,050.
  const int pastes = 70'000 / per_shape + 1;
  for (int i = 1; i <= pastes; ++i)
    cached(ImVec2(0.0f, float(i) * 100.0f));
  EXPECT_EQ(builds, 1);
  // The last shape's triangles, through its command's vertex offset, lie where it was pasted.
  const ImDrawCmd& last = pasted.CmdBuffer.back();
  // Without a later vertex range the check below would prove nothing about offsets.
  ASSERT_GT(last.VtxOffset, 0u);
  const float top = float(pastes) * 100.0f;
  for (int i = pasted.IdxBuffer.Size - direct.IdxBuffer.Size; i < pasted.IdxBuffer.Size; ++i) {
    const ImDrawVert& vertex = pasted.VtxBuffer[int(last.VtxOffset) + pasted.IdxBuffer[i]];
    // The shape is 40 high and the slack of 2 allows for its soft edges. Pastes are 100 apart, so
    // a vertex of the neighbour above, ending near top - 60, would fall outside.
    ASSERT_GE(vertex.pos.y, top - 2.0f) << i;
    ASSERT_LE(vertex.pos.y, top + 42.0f) << i;
  }
}

}  // namespace
}  // namespace tavren::desktop::style
