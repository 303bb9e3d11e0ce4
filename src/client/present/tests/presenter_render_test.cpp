#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/present/native/gl.hpp"
#include "client/present/presenter.hpp"
#include "client/present/tests/frame_fixtures.hpp"
#include "client/present/tests/gl_test_display.hpp"
#include "env/log.hpp"
#include "support/result_matchers.hpp"

namespace tavren::client {
namespace {

using media::PixelFormat;
using tavren::testing::IsOk;
using testing::bgra_frame;
using testing::GlTestDisplay;
using testing::pixel_at;
using testing::Rgba;
using testing::solid_bgra;
using testing::solid_planar;
using testing::Yuv;

constexpr Rgba kBlack{0, 0, 0, 255};

struct SurfaceCase {
  const char* name;
  bool ten_bit;                        // a 10-bit surface is wanted
  std::vector<SurfaceFormat> offered;  // empty: what the window's back buffer offers
  SurfaceFormat format;
};

class PresenterRender : public ::testing::TestWithParam<SurfaceCase> {
 protected:
  void SetUp() override {
    display_ = GlTestDisplay::get();
    ASSERT_NE(display_, nullptr);
  }

  std::unique_ptr<Presenter> make(int width, int height, uint32_t video_width,
                                  uint32_t video_height) {
    PresenterOptions options;
    options.ten_bit_surface = GetParam().ten_bit;
    options.keep_last_frame = true;
    if (!GetParam().offered.empty()) options.offered_formats = GetParam().offered;
    auto presenter = create_presenter(display_->window(width, height), video_width, video_height,
                                      nullptr, std::move(options));
    EXPECT_THAT(presenter, IsOk());
    if (!presenter.ok()) return nullptr;
    EXPECT_EQ((*presenter)->configuration().format, GetParam().format);
    return std::move(presenter).value();
  }

  static std::vector<uint8_t> draw(Presenter& presenter, const media::DecodedFrame& frame,
                                   const std::vector<std::string>& lines = {}) {
    EXPECT_THAT(presenter.present_frame(frame, lines), IsOk());
    auto pixels = presenter.read_surface_pixels();
    EXPECT_THAT(pixels, IsOk());
    return pixels.ok() ? std::move(pixels).value() : std::vector<uint8_t>{};
  }

  GlTestDisplay* display_ = nullptr;
};

void expect_near(Rgba actual, std::array<int, 3> expected, const std::string& where) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1) << where << " channel " << i;
  }
}

struct LetterboxCase {
  uint32_t video_width, video_height;
  int window_width, window_height;
  PixelRect rect;
};

TEST_P(PresenterRender, BgraFrameLetterboxedWithItsQuadrants) {
  // One presenter follows the window through its resizes.
  auto presenter = make(64, 48, 16, 8);
  ASSERT_NE(presenter, nullptr);
  // Quadrant colours far from black, so every pixel inside the rectangle shows.
  const Rgba colours[4] = {
      {200, 40, 40, 255}, {40, 200, 40, 255}, {40, 40, 200, 255}, {200, 200, 60, 255}};
  for (const LetterboxCase& c :
       {LetterboxCase{16, 8, 64, 48, {0, 8, 64, 32}}, LetterboxCase{8, 8, 64, 48, {8, 0, 48, 48}},
        LetterboxCase{16, 9, 64, 64, {0, 14, 64, 36}}}) {
    EXPECT_THAT(presenter->resize_surface(uint32_t(c.window_width), uint32_t(c.window_height)),
                IsOk());
    const auto frame = bgra_frame(c.video_width, c.video_height, [&](uint32_t x, uint32_t y) {
      return colours[(y >= c.video_height / 2) * 2 + (x >= c.video_width / 2)];
    });
    const auto pixels = draw(*presenter, frame);
    ASSERT_EQ(presenter->video_rect(), c.rect);
    const PixelRect r = c.rect;
    for (uint32_t y = 0; y < uint32_t(c.window_height); ++y) {
      for (uint32_t x = 0; x < uint32_t(c.window_width); ++x) {
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        const Rgba p = pixel_at(pixels, uint32_t(c.window_width), x, y);
        if (inside) {
          ASSERT_GE(std::max({p[0], p[1], p[2]}), 35) << x << "," << y;
        } else {
          ASSERT_EQ(p, kBlack) << x << "," << y;
        }
      }
    }
    // Quadrant centres keep their colour, the right way up.
    for (int q = 0; q < 4; ++q) {
      const uint32_t x = r.x + r.width / 4 + (q % 2) * r.width / 2;
      const uint32_t y = r.y + r.height / 4 + (q / 2) * r.height / 2;
      expect_near(pixel_at(pixels, uint32_t(c.window_width), x, y),
                  {colours[q][0], colours[q][1], colours[q][2]}, "quadrant " + std::to_string(q));
    }
  }
}

TEST_P(PresenterRender, PlanarFramesConvertBt709LimitedRange) {
  auto presenter = make(8, 8, 8, 8);
  ASSERT_NE(presenter, nullptr);
  const Yuv colours[] = {{235, 128, 128}, {16, 128, 128},  {81, 90, 240}, {145, 54, 34},
                         {41, 240, 110},  {126, 100, 160}, {200, 16, 16}, {30, 240, 240}};
  for (const PixelFormat format : {PixelFormat::Nv12, PixelFormat::P010}) {
    for (const Yuv& colour : colours) {
      const auto pixels = draw(*presenter, solid_planar(format, 8, 8, colour));
      const std::string where = std::string(format == PixelFormat::P010 ? "P010 " : "NV12 ") +
                                std::to_string(colour.y) + "/" + std::to_string(colour.u) + "/" +
                                std::to_string(colour.v);
      expect_near(pixel_at(pixels, 8, 3, 5), testing::bt709_expected(format, colour), where);
    }
  }
}

TEST_P(PresenterRender, OddSizedPlanesUseHalvesRoundedUp) {
  // 5 × 3: chroma is 3 × 2 pairs, rows of 6 bytes. The last chroma pair, which only the
  // last luma column and row use, carries its own colour.
  auto presenter = make(5, 3, 5, 3);
  ASSERT_NE(presenter, nullptr);
  media::CpuFrame frame = solid_planar(PixelFormat::Nv12, 5, 3, {126, 128, 128});
  const size_t last_pair = 15 + (1 * 3 + 2) * 2;
  frame.data[last_pair] = 54;
  frame.data[last_pair + 1] = 34;
  ASSERT_EQ(frame.data.size(), last_pair + 2);
  const auto pixels = draw(*presenter, frame);
  expect_near(pixel_at(pixels, 5, 4, 2), testing::bt709_expected(PixelFormat::Nv12, {126, 54, 34}),
              "last pair");
  expect_near(pixel_at(pixels, 5, 0, 0),
              testing::bt709_expected(PixelFormat::Nv12, {126, 128, 128}), "first pair");
}

// An Nv12 picture's samples in three planes whose rows are padded, as a decoder leaves them;
// the padding holds a colour that shows if it is read.
struct PaddedPlanes {
  std::array<std::vector<uint8_t>, 3> bytes;
  media::CpuFrame frame;

  explicit PaddedPlanes(const media::CpuFrame& nv12, size_t padding = 7) {
    const size_t width = nv12.width, height = nv12.height;
    const size_t chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
    const size_t strides[] = {width + padding, chroma_width + padding, chroma_width + padding};
    const size_t rows[] = {height, chroma_height, chroma_height};
    for (size_t p = 0; p < 3; ++p)
      bytes[p].assign(strides[p] * rows[p], 255);
    for (size_t y = 0; y < height; ++y)
      std::copy_n(nv12.data.begin() + ptrdiff_t(y * width), width,
                  bytes[0].begin() + ptrdiff_t(y * strides[0]));
    const uint8_t* chroma = nv12.data.data() + width * height;
    for (size_t y = 0; y < chroma_height; ++y) {
      for (size_t x = 0; x < chroma_width; ++x) {
        bytes[1][y * strides[1] + x] = chroma[(y * chroma_width + x) * 2];
        bytes[2][y * strides[2] + x] = chroma[(y * chroma_width + x) * 2 + 1];
      }
    }
    frame = media::CpuFrame{{}, 0, nv12.width, nv12.height, PixelFormat::I420};
    for (size_t p = 0; p < 3; ++p)
      frame.planar.planes[p] = media::PlaneView{bytes[p].data(), bytes[p].size(), strides[p]};
  }
};

// Three planes straight from the decoder's rows draw exactly what their Nv12 form draws:
// odd sizes with their own last chroma pair, and the switch between the two layouts.
TEST_P(PresenterRender, ThreePlaneFramesDrawAsTheirNv12Form) {
  struct Case {
    uint32_t width, height;
    Yuv colour, last_pair;
  };
  for (const Case& c :
       {Case{5, 3, {126, 128, 128}, {126, 54, 34}}, Case{8, 8, {81, 90, 240}, {200, 16, 16}}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto presenter = make(int(c.width), int(c.height), c.width, c.height);
    ASSERT_NE(presenter, nullptr);
    media::CpuFrame nv12 = solid_planar(PixelFormat::Nv12, c.width, c.height, c.colour);
    nv12.data[nv12.data.size() - 2] = c.last_pair.u;
    nv12.data[nv12.data.size() - 1] = c.last_pair.v;
    const PaddedPlanes planes(nv12);
    const auto from_planes = draw(*presenter, planes.frame);
    const auto from_nv12 = draw(*presenter, nv12);
    EXPECT_EQ(from_planes, from_nv12);
    EXPECT_EQ(draw(*presenter, planes.frame), from_nv12);
    expect_near(
        pixel_at(from_planes, c.width, c.width - 1, c.height - 1),
        testing::bt709_expected(PixelFormat::Nv12, {c.colour.y, c.last_pair.u, c.last_pair.v}),
        "last pair");
  }
}

TEST_P(PresenterRender, ShortFramesUploadOnlyTheirBytes) {
  auto presenter = make(8, 8, 8, 8);
  ASSERT_NE(presenter, nullptr);
  draw(*presenter, solid_planar(PixelFormat::Nv12, 8, 8, {81, 90, 240}));

  // Only the luma plane: the chroma plane keeps the previous frame's.
  media::CpuFrame luma_only = solid_planar(PixelFormat::Nv12, 8, 8, {145, 0, 0});
  luma_only.data.resize(64);
  auto pixels = draw(*presenter, luma_only);
  expect_near(pixel_at(pixels, 8, 4, 4), testing::bt709_expected(PixelFormat::Nv12, {145, 90, 240}),
              "luma only");

  // Seven whole rows and three pixels of the eighth: nothing is read past the data.
  media::CpuFrame partial = solid_planar(PixelFormat::Nv12, 8, 8, {41, 0, 0});
  partial.data.resize(59);
  partial.data.shrink_to_fit();
  pixels = draw(*presenter, partial);
  expect_near(pixel_at(pixels, 8, 1, 1), testing::bt709_expected(PixelFormat::Nv12, {41, 90, 240}),
              "whole rows");
  expect_near(pixel_at(pixels, 8, 2, 7), testing::bt709_expected(PixelFormat::Nv12, {41, 90, 240}),
              "partial row");
  expect_near(pixel_at(pixels, 8, 6, 7), testing::bt709_expected(PixelFormat::Nv12, {145, 90, 240}),
              "past the data");

  // BGRA: whole pixels only; the rest of the staging buffer stays as it was.
  draw(*presenter, solid_bgra(8, 8, {40, 40, 200, 255}));
  media::CpuFrame short_bgra = solid_bgra(8, 8, {200, 40, 40, 255});
  short_bgra.data.resize(6 * 4 + 3);
  short_bgra.data.shrink_to_fit();
  pixels = draw(*presenter, short_bgra);
  expect_near(pixel_at(pixels, 8, 5, 0), {200, 40, 40}, "converted");
  expect_near(pixel_at(pixels, 8, 7, 0), {40, 40, 200}, "kept");
}

TEST_P(PresenterRender, OverlayPanelAndGlyphsAtTheirPixelSize) {
  auto presenter = make(64, 32, 64, 32);
  ASSERT_NE(presenter, nullptr);
  const auto white_frame = solid_bgra(64, 32, {255, 255, 255, 255});
  const auto pixels = draw(*presenter, white_frame, {"1-"});
  // Behind the panel white is multiplied by 1 − 192/255: in linear light on an sRGB
  // surface, on the stored values otherwise.
  const double kept = 1.0 - 192.0 / 255.0;
  const int panel =
      int(std::lround(255.0 * (is_srgb(GetParam().format) ? testing::srgb_encode(kept) : kept)));
  expect_near(pixel_at(pixels, 64, 0, 0), {panel, panel, panel}, "margin");
  expect_near(pixel_at(pixels, 64, 18, 6), {panel, panel, panel}, "blank row of '-'");
  expect_near(pixel_at(pixels, 64, 35, 27), {panel, panel, panel}, "panel corner");
  expect_near(pixel_at(pixels, 64, 10, 6), {255, 255, 255}, "'1' top dot");
  expect_near(pixel_at(pixels, 64, 27, 13), {255, 255, 255}, "'-' bar end");
  expect_near(pixel_at(pixels, 64, 36, 0), {255, 255, 255}, "right of the panel");
  expect_near(pixel_at(pixels, 64, 0, 28), {255, 255, 255}, "below the panel");

  // Without lines nothing is drawn over the video and the texture stays for later.
  const auto plain = draw(*presenter, white_frame);
  expect_near(pixel_at(plain, 64, 0, 0), {255, 255, 255}, "no lines");
  draw(*presenter, white_frame, {"2."});
  EXPECT_EQ(presenter->counters().overlay_textures_made, 1u);
  // A panel taller than the window is cut at its edge.
  const auto tall = draw(*presenter, white_frame, {"A", "B", "C"});
  EXPECT_EQ(presenter->counters().overlay_textures_made, 2u);
  expect_near(pixel_at(tall, 64, 0, 31), {panel, panel, panel}, "cut panel");
}

// A strip along the window's top that reads, as it paints, the back buffer's row just under
// it and its own top row, a quarter and three quarters across.
class ProbingStrip final : public WindowChrome {
 public:
  uint32_t top_strip() const override { return 8; }
  void paint(uint32_t drawable_width, uint32_t drawable_height) override {
    ++paints;
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl::ReadBuffer(GL_BACK);
    gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
    const auto read = [&](uint32_t x, uint32_t y, Rgba& into) {
      gl::ReadPixels(GLint(x), GLint(y), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, into.data());
    };
    const uint32_t under = drawable_height - top_strip() - 1;
    read(drawable_width / 4, under, under_left);
    read(drawable_width * 3 / 4, under, under_right);
    read(drawable_width * 3 / 4, drawable_height - 1, strip_top);
    fresh = false;
  }
  bool changed() const override { return fresh; }

  int paints = 0;
  bool fresh = false;
  Rgba under_left{}, under_right{}, strip_top{};
};

// The window's own drawing over the left half of the surface: green.
void paint_left_half_green(const DrawTarget& target) {
  gl::BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  gl::Enable(GL_SCISSOR_TEST);
  gl::Scissor(0, 0, GLsizei(target.width / 2), GLsizei(target.height));
  gl::ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  gl::Clear(GL_COLOR_BUFFER_BIT);
  gl::Disable(GL_SCISSOR_TEST);
}

// The picture and the window's own drawing go under the strip, which stays black where it
// does not paint; a strip that changes while no frame comes gets both shown again under it,
// and that is not counted as a new present.
TEST_P(PresenterRender, UnderAWindowStripThePictureIsShownAndShownAgainForFreshChrome) {
  auto strip = std::make_shared<ProbingStrip>();
  PresenterOptions options;
  options.ten_bit_surface = GetParam().ten_bit;
  options.keep_last_frame = true;
  if (!GetParam().offered.empty()) options.offered_formats = GetParam().offered;
  options.chrome = strip;
  auto made = create_presenter(display_->window(32, 32), 32, 24, nullptr, std::move(options));
  ASSERT_THAT(made, IsOk());
  Presenter& presenter = **made;
  EXPECT_EQ(presenter.surface_size(), (std::pair<uint32_t, uint32_t>{32, 24}));
  ASSERT_THAT(
      presenter.present_frame(solid_bgra(32, 24, {240, 120, 16, 255}), {}, paint_left_half_green),
      IsOk());
  const auto pixels = presenter.read_surface_pixels();
  ASSERT_THAT(pixels, IsOk());
  ASSERT_EQ(strip->paints, 1);
  const Rgba picture = pixel_at(*pixels, 32, 24, 0);
  const auto as_expected = [](Rgba rgba) { return std::array<int, 3>{rgba[0], rgba[1], rgba[2]}; };
  expect_near(strip->under_right, as_expected(picture), "the picture under the strip");
  expect_near(strip->under_left, {0, 255, 0}, "the window's drawing under the strip");
  expect_near(strip->strip_top, {0, 0, 0}, "the strip");

  presenter.repaint_chrome(paint_left_half_green);
  EXPECT_EQ(strip->paints, 1) << "an unchanged strip is not painted again";
  strip->fresh = true;
  // What a back buffer holds after a swap is the driver's: here, blue.
  gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl::ClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  gl::Clear(GL_COLOR_BUFFER_BIT);
  presenter.repaint_chrome(paint_left_half_green);
  ASSERT_EQ(strip->paints, 2);
  expect_near(strip->under_right, as_expected(picture), "the picture again");
  expect_near(strip->under_left, {0, 255, 0}, "the window's drawing again");
  expect_near(strip->strip_top, {0, 0, 0}, "the strip again");
  EXPECT_EQ(presenter.counters().frames_presented, 1u);
}

// The sRGB back buffer, the same written without sRGB encoding (the shaders encode), and a
// 10-bit surface the 8-bit visual cannot hold (drawn apart, then copied).
INSTANTIATE_TEST_SUITE_P(
    Surfaces, PresenterRender,
    ::testing::Values(SurfaceCase{"Srgb", false, {}, SurfaceFormat::Rgba8UnormSrgb},
                      SurfaceCase{
                          "Plain", false, {SurfaceFormat::Rgba8Unorm}, SurfaceFormat::Rgba8Unorm},
                      SurfaceCase{"TenBit",
                                  true,
                                  {SurfaceFormat::Rgb10a2Unorm, SurfaceFormat::Rgba8UnormSrgb},
                                  SurfaceFormat::Rgb10a2Unorm}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavren::client
