/*
 * Drives a real presenter on windows of the private X display and judges it by pixels read back,
 * counters, returned errors and captured log lines. A test fills in options, creates the
 * presenter, presents CPU or GPU frames and then compares. Decoder textures are stood in for by an
 * importer that makes plain GL textures, and surface faults and offered formats are injected
 * through the options, so these paths run without the matching hardware. One test also takes
 * screenshots, because a picture that was drawn need not be the one the X server shows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/present/native/gl.hpp"
#include "client/present/native/texture_import.hpp"
#include "client/present/presenter.hpp"
#include "client/present/shared_gpu.hpp"
#include "client/present/tests/frame_fixtures.hpp"
#include "client/present/tests/gl_test_display.hpp"
#include "env/log.hpp"
#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tavren::client {
namespace {

using media::GpuFrame;
using media::PixelFormat;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using testing::GlTestDisplay;
using testing::pixel_at;
using testing::Rgba;
using testing::solid_bgra;
using testing::Yuv;

// Opens "shared" textures as plane textures of one colour, counting its calls.
class FakeImporter final : public TextureImporter {
 public:
  explicit FakeImporter(Yuv colour) : colour_(colour) {}

  Result<ImportedPlanes> open_shared_handle(GpuFrame::SharedHandle handle,
                                            const TextureKey& key) override {
    // Recorded before the failure check, so a failed open counts as a call too; the tests tell a
    // cache hit from a new import by this count.
    opened.emplace_back(handle, key);
    if (fail_next) {
      fail_next = false;
      return Error("OpenSharedHandle returned nothing");
    }
    const auto [width, height] = key.size;
    ImportedPlanes planes{make_texture(), make_texture()};
    const std::vector<uint8_t> luma(size_t{width} * height, colour_.y);
    std::vector<uint8_t> chroma;
    // One U,V pair for each 2×2 block of luma. The halves round down, so frame sizes must be even
    // here: 16×16 gives 64 pairs, 128 bytes.
    for (size_t i = 0; i < size_t{width / 2} * (height / 2); ++i) {
      chroma.insert(chroma.end(), {colour_.u, colour_.v});
    }
    // The rows are tightly packed. With GL's default alignment of 4, a width that is not a
    // multiple of 4 would make GL read padding that is not there and run past the buffer.
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::BindTexture(GL_TEXTURE_2D, planes.luma.get());
    // Only level 0 is uploaded. Limiting the texture to that level keeps it complete even under a
    // minifying filter that expects mipmaps; an incomplete texture does not sample its contents.
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_R8, GLsizei(width), GLsizei(height), 0, GL_RED,
                 GL_UNSIGNED_BYTE, luma.data());
    gl::BindTexture(GL_TEXTURE_2D, planes.chroma.get());
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RG8, GLsizei(width / 2), GLsizei(height / 2), 0, GL_RG,
                 GL_UNSIGNED_BYTE, chroma.data());
    gl::BindTexture(GL_TEXTURE_2D, 0);
    return planes;
  }

  // Handle and key of each call, in call order, failed calls included.
  std::vector<std::pair<GpuFrame::SharedHandle, TextureKey>> opened;
  // Fails one call, then clears itself, so the next call succeeds without the test resetting it.
  bool fail_next = false;

 private:
  Yuv colour_;
};

class PresenterFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = GlTestDisplay::get();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use display_
    // without a check of their own.
    ASSERT_NE(display_, nullptr);
  }

  // Whatever the machine's surface offers, these checks run on an 8-bit one.
  static PresenterOptions eight_bit() {
    PresenterOptions options;
    options.ten_bit_surface = false;
    return options;
  }

  // Gives null after recording a failure when creation fails, so callers assert on the result
  // before using it. Passing another presenter's shared GPU makes the new one draw on the same
  // device.
  std::unique_ptr<Presenter> make(int width, int height, PresenterOptions options = eight_bit(),
                                  std::shared_ptr<SharedGpu> shared = nullptr) {
    // Set for every presenter made here, whatever options the test passes, because the tests read
    // the picture back after it was presented.
    options.keep_last_frame = true;
    auto presenter = create_presenter(display_->window(width, height), 8, 8, std::move(shared),
                                      std::move(options));
    EXPECT_THAT(presenter, IsOk());
    return presenter.ok() ? std::move(presenter).value() : nullptr;
  }

  // Uses the width from surface_size() as the row length of the pixels, so it suits only surfaces
  // that were not cut down to the texture limit. A 16×16 surface gives pixel (8, 8); a failed read
  // is recorded and gives all zeros.
  static Rgba centre(Presenter& presenter) {
    auto pixels = presenter.read_surface_pixels();
    EXPECT_THAT(pixels, IsOk());
    const auto [width, height] = presenter.surface_size();
    return pixels.ok() ? pixel_at(*pixels, width, width / 2, height / 2) : Rgba{};
  }

  GlTestDisplay* display_ = nullptr;
  // GoogleTest builds a new fixture for each test, so the captured lines are not carried over from
  // one test to the next.
  log::Capture capture_;
};

// As RGB this is (0, 216, 0) by bt709_expected(): red comes to about -0.07 and blue to about
// -0.02, both clamped to 0, and green to 0.846, which times 255 rounds to 216.
constexpr Yuv kImportedColour{145, 54, 34};

TEST_F(PresenterFrames, ImportCacheFollowsHandleAndKey) {
  auto importer = std::make_shared<FakeImporter>(kImportedColour);
  PresenterOptions options = eight_bit();
  options.importer = importer;
  auto presenter = make(16, 16, options);
  ASSERT_NE(presenter, nullptr);
  const GpuFrame frame{7, 0, 16, 16, 1, PixelFormat::Nv12};

  ASSERT_THAT(presenter->present_frame(frame, {}), IsOk());
  ASSERT_THAT(presenter->present_frame(frame, {}), IsOk());
  // Two presents but one open: the second frame has the same handle and the same key, so the first
  // import is used again.
  EXPECT_EQ(importer->opened.size(), 1u);
  const auto imported = capture_.with_message("presenter: imported a decoder texture (zero-copy)");
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(imported[0].field("handle"), "7");
  EXPECT_EQ(imported[0].field("format"), "Nv12");
  const auto expected = testing::bt709_expected(PixelFormat::Nv12, kImportedColour);
  const Rgba shown = centre(*presenter);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(shown[i], expected[i], 1);

  // The decoder rebuilt its pool and the handle value came back.
  GpuFrame rebuilt = frame;
  // Only the generation changes. A cache that went by the handle value alone, still 7, would go on
  // showing the old texture.
  rebuilt.generation = 2;
  ASSERT_THAT(presenter->present_frame(rebuilt, {}), IsOk());
  EXPECT_EQ(importer->opened.size(), 2u);
  const auto reimport =
      capture_.with_message("presenter: handle reused for a different texture; re-importing");
  ASSERT_EQ(reimport.size(), 1u);
  EXPECT_EQ(reimport[0].field("from"),
            "TextureKey { size: (16, 16), format: Nv12, generation: 1 }");
  EXPECT_EQ(reimport[0].field("to"), "TextureKey { size: (16, 16), format: Nv12, generation: 2 }");

  // A resize rebuilds the fit state, not the import.
  const uint64_t fits = presenter->counters().fit_states_built;
  EXPECT_THAT(presenter->resize_surface(32, 16), IsOk());
  ASSERT_THAT(presenter->present_frame(rebuilt, {}), IsOk());
  EXPECT_EQ(importer->opened.size(), 2u);
  EXPECT_EQ(presenter->counters().fit_states_built, fits + 1);
  // Two presents of the first frame, one after the rebuild and one after the resize.
  EXPECT_EQ(presenter->counters().frames_presented, 4u);
}

TEST_F(PresenterFrames, ImportFailuresAreReturnedAndNothingIsCached) {
  const GpuFrame nv12{9, 0, 8, 8, 1, PixelFormat::Nv12};
  {
    // No importer is set here, so a GPU frame has no way in and the present returns an error.
    auto presenter = make(8, 8);
    ASSERT_NE(presenter, nullptr);
    EXPECT_THAT(presenter->present_frame(nv12, {}),
                HasError("presenter is not on the DX12 backend"));
  }
  auto importer = std::make_shared<FakeImporter>(kImportedColour);
  PresenterOptions options = eight_bit();
  options.importer = importer;
  options.p010_planes = false;
  auto presenter = make(8, 8, options);
  ASSERT_NE(presenter, nullptr);
  importer->fail_next = true;
  EXPECT_THAT(presenter->present_frame(nv12, {}), HasError("OpenSharedHandle returned nothing"));
  EXPECT_THAT(presenter->present_frame(nv12, {}), IsOk());
  // The failed open and the retry. Had the failure been cached, the retry would not have reached
  // the importer; the success is cached, as the end of the test shows.
  EXPECT_EQ(importer->opened.size(), 2u);

  // Every P010 frame is refused on a device without P010 planes; NV12 keeps working.
  const std::string ten_bit_refusal =
      "a 10-bit frame arrived but this GPU has no P010 plane-view support;" + std::string(18, ' ') +
      "the 10-bit request should not have been made";
  const GpuFrame p010{10, 0, 8, 8, 1, PixelFormat::P010};
  // Presented twice to show that the refusal is the same each time and not just a first-frame
  // event.
  for (int i = 0; i < 2; ++i) {
    const Status refused = presenter->present_frame(p010, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().full(), ten_bit_refusal);
  }
  EXPECT_THAT(presenter->present_frame(nv12, {}), IsOk());
  // Still two: the P010 frames were refused before the importer was asked, and the last NV12 frame
  // was served from the cache.
  EXPECT_EQ(importer->opened.size(), 2u);
}

TEST_F(PresenterFrames, FramesBeyondTheTextureLimitAreRefused) {
  auto presenter = make(16, 16);
  ASSERT_NE(presenter, nullptr);
  ASSERT_THAT(presenter->present_frame(solid_bgra(8, 8, {200, 40, 40, 255}), {}), IsOk());
  const Rgba before = centre(*presenter);

  // An empty RLE picture may claim 0 × 70000.
  const media::CpuFrame empty{{}, 0, 0, 70000, PixelFormat::Bgra8};
  EXPECT_THAT(presenter->present_frame(empty, {}),
              HasError("a 0 × 70000 frame is larger than this GPU's largest texture"));
  // This presenter has no importer, yet the error is about size: the limit is checked before the
  // import is tried. The test relies on the device's limit being below 70000.
  const GpuFrame wide{3, 0, 70000, 16, 1, PixelFormat::Nv12};
  EXPECT_THAT(presenter->present_frame(wide, {}), HasError("largest texture"));
  // A refused frame leaves the earlier one in place: its size, the count of presented frames and
  // the picture itself are as before.
  EXPECT_EQ(presenter->video_size(), (std::pair<uint32_t, uint32_t>{8, 8}));
  EXPECT_EQ(presenter->counters().frames_presented, 1u);
  EXPECT_EQ(centre(*presenter), before);
}

TEST_F(PresenterFrames, ResizeMinimiseAndTheTextureLimit) {
  auto presenter = make(64, 48);
  ASSERT_NE(presenter, nullptr);
  ASSERT_THAT(presenter->present_frame(solid_bgra(16, 8, {200, 40, 40, 255}), {}), IsOk());
  // 16×8 scales by 4, the smaller of 64/16 and 48/8, to 64×32. The 16 rows left over are split
  // into bars of 8 above and below.
  ASSERT_EQ(presenter->video_rect(), (PixelRect{0, 8, 64, 32}));

  // A minimised window reports 0 in one direction: nothing changes.
  const uint64_t configured = presenter->counters().surface_configurations;
  EXPECT_THAT(presenter->resize_surface(0, 30), IsOk());
  EXPECT_THAT(presenter->resize_surface(30, 0), IsOk());
  EXPECT_EQ(presenter->surface_size(), (std::pair<uint32_t, uint32_t>{64, 48}));
  EXPECT_EQ(presenter->counters().surface_configurations, configured);
  EXPECT_EQ(presenter->video_rect(), (PixelRect{0, 8, 64, 32}));

  // Wider than the device's largest texture: the surface stops at the limit, the geometry
  // keeps the window's size.
  auto pixels = presenter->read_surface_pixels();
  GLint limit = 0;
  gl::GetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  // Taken from the device's own limit, so the surface is too wide on any driver.
  const uint32_t wide = uint32_t(limit) + 100;
  EXPECT_THAT(presenter->resize_surface(wide, 40), IsOk());
  // Two sizes are kept apart from here on: the configured surface is clamped, while surface_size()
  // and the fitted rectangle follow the window.
  EXPECT_EQ(presenter->configuration().width, uint32_t(limit));
  EXPECT_EQ(presenter->surface_size(), (std::pair<uint32_t, uint32_t>{wide, 40}));
  EXPECT_EQ(presenter->video_rect(), fitted_rect(16, 8, wide, 40));
  EXPECT_THAT(presenter->present_frame(solid_bgra(16, 8, {200, 40, 40, 255}), {}), IsOk());

  EXPECT_THAT(presenter->resize_surface(32, 32), IsOk());
  ASSERT_THAT(presenter->present_frame(solid_bgra(16, 8, {200, 40, 40, 255}), {}), IsOk());
  pixels = presenter->read_surface_pixels();
  ASSERT_THAT(pixels, IsOk());
  ASSERT_EQ(pixels->size(), 32u * 32 * 4);
  // At 32×32 the video scales by 2 to 32×16 and covers rows 8 to 23. Rows 7 and 24 are therefore
  // the nearest black ones, and an offset of one row either way fails a check here.
  EXPECT_EQ(pixel_at(*pixels, 32, 16, 7), (Rgba{0, 0, 0, 255}));
  EXPECT_NEAR(pixel_at(*pixels, 32, 16, 8)[0], 200, 1);
  EXPECT_NEAR(pixel_at(*pixels, 32, 16, 23)[0], 200, 1);
  EXPECT_EQ(pixel_at(*pixels, 32, 16, 24), (Rgba{0, 0, 0, 255}));
}

TEST_F(PresenterFrames, TwoWindowsShareOneDevice) {
  auto main = make(16, 16);
  ASSERT_NE(main, nullptr);
  auto second = make(16, 16, {}, main->shared_gpu());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->shared_gpu(), main->shared_gpu());
  // The line is logged when a device is picked, so one line for two presenters means that the
  // second took the first one's device.
  EXPECT_EQ(capture_
                .with_message("presenter: GPU selected (DX12 is preferred on Windows so a "
                              "decoded D3D11 texture can be shared without a readback)")
                .size(),
            1u);

  ASSERT_THAT(main->present_frame(solid_bgra(8, 8, {200, 40, 40, 255}), {}), IsOk());
  ASSERT_THAT(second->present_frame(solid_bgra(8, 8, {40, 40, 200, 255}), {}), IsOk());
  // Read only after both windows have drawn, so a picture that leaked from one window into the
  // other would show up here.
  EXPECT_NEAR(centre(*main)[0], 200, 1);
  EXPECT_NEAR(centre(*second)[2], 200, 1);
  // The main window outlives nothing: the second keeps drawing after it goes.
  main.reset();
  ASSERT_THAT(second->present_frame(solid_bgra(8, 8, {40, 200, 40, 255}), {}), IsOk());
  EXPECT_NEAR(centre(*second)[1], 200, 1);
  EXPECT_TRUE(gpu_supports_ten_bit());
}

// The centre pixel of a window as the X server shows it, by the window's title; nothing
// when the window or the tools are not there.
std::optional<Rgba> shown_centre(const std::string& title, uint32_t width, uint32_t height,
                                 const std::filesystem::path& scratch) {
  // The title goes in as an anchored pattern, so a window whose title merely contains it does not
  // match. The window id is read from the tool's output file.
  auto search = tavren::testing::ChildProcess::start(
      {"xdotool", "search", "--name", "^" + title + "$"}, scratch / "search.txt");
  if (!search.ok() || search->wait_for(std::chrono::seconds(20)) != 0) return std::nullopt;
  const std::string id = tavren::testing::read_whole_file(scratch / "search.txt");
  const auto shot = scratch / "shot.rgb";
  // Asks for raw RGB at 8 bits: three bytes a pixel with no header, so a pixel's offset follows
  // from the width alone. Only the first id is used if the search printed several.
  auto import = tavren::testing::ChildProcess::start(
      {"import", "-window", id.substr(0, id.find('\n')), "-depth", "8", "rgb:" + shot.string()},
      scratch / "import.txt");
  if (!import.ok() || import->wait_for(std::chrono::seconds(20)) != 0) return std::nullopt;
  const std::string rgb = tavren::testing::read_whole_file(shot);
  const size_t at = (size_t{height / 2} * width + width / 2) * 3;
  // Keeps the reads below inside the data when the shot is short. For 32×32 the centre is at byte
  // (16 × 32 + 16) × 3 = 1584 of the 3072 required. Alpha is not in the shot and is filled in as
  // 255.
  if (rgb.size() < size_t{width} * height * 3) return std::nullopt;
  return Rgba{uint8_t(rgb[at]), uint8_t(rgb[at + 1]), uint8_t(rgb[at + 2]), 255};
}

// Several windows drawn in one turn of the loop, each frame left for its swap: the context
// going to the next window must not cost the last one its picture.
TEST_F(PresenterFrames, EveryWindowDrawnBeforeItsSwapShowsItsPicture) {
  const std::vector<std::array<uint8_t, 4>> colours{
      {200, 40, 40, 255}, {40, 40, 200, 255}, {40, 200, 40, 255}};
  std::vector<std::unique_ptr<Presenter>> presenters;
  std::vector<std::string> titles;
  for (size_t i = 0; i < colours.size(); ++i) {
    // Made directly and not through make(), because the window needs its title and position before
    // the presenter takes it over.
    auto window = display_->window(32, 32);
    ASSERT_NE(window, nullptr);
    titles.push_back("swap later " + std::to_string(i));
    SDL_SetWindowTitle(window.get(), titles.back().c_str());
    // Side by side: what a window shows is read from the screen.
    SDL_SetWindowPosition(window.get(), int(i) * 64, 0);
    PresenterOptions options = eight_bit();
    options.swap_later = true;
    options.keep_last_frame = true;
    // The first presenter brings the device and the later ones join it, which puts all their
    // pending swaps where the single show_all() below can reach them.
    auto made = create_presenter(std::move(window), 8, 8,
                                 presenters.empty() ? nullptr : presenters[0]->shared_gpu(),
                                 std::move(options));
    ASSERT_THAT(made, IsOk());
    presenters.push_back(std::move(made).value());
  }
  for (size_t i = 0; i < colours.size(); ++i) {
    ASSERT_THAT(presenters[i]->present_frame(solid_bgra(8, 8, colours[i]), {}), IsOk());
  }
  // Has to come after the whole drawing loop: swapping inside it would never leave several drawn
  // windows waiting at once, which is the case under test.
  presenters[0]->shared_gpu()->swaps().show_all([] {});

  tavren::testing::TempDir scratch;
  for (size_t i = 0; i < colours.size(); ++i) {
    const Rgba drawn = centre(*presenters[i]);
    // A black picture would match a window that shows nothing, so the comparison below only means
    // something once the drawn colour is known not to be black.
    ASSERT_NE(drawn, (Rgba{0, 0, 0, 255}));
    std::optional<Rgba> shown;
    // The server shows a swap in its own time, so the screen is polled. `shown` lives outside the
    // lambda so that the failure message can print the last colour seen, or -1 when there was no
    // shot.
    EXPECT_TRUE(tavren::testing::wait_until(
        [&] {
          shown = shown_centre(titles[i], 32, 32, scratch.path());
          return shown && std::abs((*shown)[0] - drawn[0]) <= 2 &&
                 std::abs((*shown)[1] - drawn[1]) <= 2 && std::abs((*shown)[2] - drawn[2]) <= 2;
        },
        std::chrono::seconds(20)))
        << "window " << i << " shows " << (shown ? int((*shown)[0]) : -1) << ","
        << (shown ? int((*shown)[1]) : -1) << "," << (shown ? int((*shown)[2]) : -1)
        << " where its picture is " << int(drawn[0]) << "," << int(drawn[1]) << ","
        << int(drawn[2]);
  }
}

TEST_F(PresenterFrames, SurfaceProblemsSkipTheFrame) {
  // One entry for each present below, in order; the empty last one injects no fault and lets the
  // frame through.
  std::vector<std::optional<AcquireOutcome>> outcomes{
      AcquireOutcome{AcquireStatus::Lost, {}}, AcquireOutcome{AcquireStatus::Occluded, {}},
      AcquireOutcome{AcquireStatus::Validation, "GL_INVALID_OPERATION"}, std::nullopt};
  size_t next = 0;
  PresenterOptions options = eight_bit();
  // Holds `outcomes` and `next` by reference, so both are declared before the presenter. at()
  // throws on a fifth acquire, so a presenter that retried within one present would not go
  // unnoticed.
  options.acquire_fault = [&] { return outcomes.at(next++); };
  auto presenter = make(16, 16, options);
  ASSERT_NE(presenter, nullptr);
  const auto frame = solid_bgra(8, 8, {200, 40, 40, 255});
  const uint64_t configured = presenter->counters().surface_configurations;

  ASSERT_THAT(presenter->present_frame(frame, {}), IsOk());  // lost: configured again
  EXPECT_EQ(presenter->counters().surface_configurations, configured + 1);
  EXPECT_EQ(presenter->configuration().width, 16u);
  ASSERT_THAT(presenter->present_frame(frame, {}), IsOk());  // occluded
  ASSERT_THAT(presenter->present_frame(frame, {}), IsOk());  // validation error
  // A skipped frame is still an Ok status; that it was not shown can be told from this counter.
  EXPECT_EQ(presenter->counters().frames_presented, 0u);
  const auto warned = capture_.with_message("surface acquire failed: GL_INVALID_OPERATION");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);

  int extra_calls = 0;
  ASSERT_THAT(presenter->present_frame(frame, {"1"},
                                       [&](const DrawTarget& target) {
                                         ++extra_calls;
                                         // The window's own pass: a green corner on top.
                                         gl::BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
                                         gl::Enable(GL_SCISSOR_TEST);
                                         // GL counts rows from the bottom, so the top two rows of
                                         // a 16-high target start at y = 14. The pixels read back
                                         // are top-down, which puts this corner at (0, 0).
                                         gl::Scissor(0, GLint(target.height) - 2, 2, 2);
                                         gl::ClearColor(0, 1, 0, 1);
                                         gl::Clear(GL_COLOR_BUFFER_BIT);
                                         // GL state outlives the callback. A scissor left on would
                                         // clip later drawing in this context to the 2×2 corner.
                                         gl::Disable(GL_SCISSOR_TEST);
                                       }),
              IsOk());
  EXPECT_EQ(extra_calls, 1);
  EXPECT_EQ(presenter->counters().frames_presented, 1u);
  auto pixels = presenter->read_surface_pixels();
  ASSERT_THAT(pixels, IsOk());
  // The 8×8 video fills the 16×16 surface, so green here means that the callback drew after the
  // video.
  EXPECT_EQ(pixel_at(*pixels, 16, 0, 0), (Rgba{0, 255, 0, 255}));
}

TEST_F(PresenterFrames, SurfaceFormatAndPresentModeChoicesAreLogged) {
  // This machine's 8-bit visual offers no 10-bit format: the sRGB one is granted.
  PresenterOptions options;
  options.ten_bit_surface = ten_bit_surface_wanted("1");
  // Fixes the answer for the test, so how the process was started has no say in the present mode.
  options.immediate_requested = [] { return false; };
  auto granted = make(8, 8, options);
  ASSERT_NE(granted, nullptr);
  EXPECT_EQ(granted->configuration().format, SurfaceFormat::Rgba8UnormSrgb);

  // A surface offering 10-bit: "00" still wants it, only "0" refuses it.
  options.offered_formats = std::vector{SurfaceFormat::Rgb10a2Unorm, SurfaceFormat::Bgra8UnormSrgb};
  options.ten_bit_surface = ten_bit_surface_wanted("00");
  auto ten_bit = make(8, 8, options);
  ASSERT_NE(ten_bit, nullptr);
  EXPECT_EQ(ten_bit->configuration().format, SurfaceFormat::Rgb10a2Unorm);
  // Same offer as before with only the wish changed, so the different format comes from the
  // setting alone.
  options.ten_bit_surface = ten_bit_surface_wanted("0");
  auto refused_ten_bit = make(8, 8, options);
  ASSERT_NE(refused_ten_bit, nullptr);
  EXPECT_EQ(refused_ten_bit->configuration().format, SurfaceFormat::Bgra8UnormSrgb);

  options.immediate_requested = [] { return true; };
  // Neither an sRGB nor a 10-bit format is on offer, which leaves the first plain one to be taken.
  options.offered_formats = std::vector{SurfaceFormat::Bgra8Unorm, SurfaceFormat::Rgba8Unorm};
  options.offered_present_modes = std::vector{SurfacePresentMode::Fifo};
  auto plain = make(8, 8, options);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->configuration().format, SurfaceFormat::Bgra8Unorm);
  EXPECT_EQ(plain->configuration().present_mode, SurfacePresentMode::AutoVsync);
  // The shaders encode sRGB themselves on that surface.
  ASSERT_THAT(plain->present_frame(solid_bgra(8, 8, {200, 40, 40, 255}), {}), IsOk());
  // 200 is about 0.578 in linear light. Written without the sRGB encoding it would be stored as
  // about 147, far outside the tolerance.
  EXPECT_NEAR(centre(*plain)[0], 200, 1);

  const auto chosen = capture_.with_message(
      "present: surface format chosen. **This is where a 10-bit decode stops being 10-bit**: a "
      "P010 frame written into an 8-bit surface is quantised at the last step, and no line "
      "upstream of here can say so");
  // One line for each of the four presenters made so far, in order of creation: granted, ten_bit,
  // refused_ten_bit, plain.
  ASSERT_EQ(chosen.size(), 4u);
  EXPECT_EQ(chosen[0].field("format"), "Rgba8UnormSrgb");
  // GL encodes on writing to an sRGB format, so a shader that did so too would encode twice. The
  // formats without sRGB, 10-bit included, need the shader to do it.
  EXPECT_EQ(chosen[0].field("shader_encodes_srgb"), "false");
  EXPECT_EQ(chosen[0].field("offered"), "[Rgba8UnormSrgb, Rgba8Unorm]");
  EXPECT_EQ(chosen[1].field("format"), "Rgb10a2Unorm");
  EXPECT_EQ(chosen[1].field("bits_per_channel"), "10");
  EXPECT_EQ(chosen[1].field("shader_encodes_srgb"), "true");
  EXPECT_EQ(chosen[3].field("format"), "Bgra8Unorm");
  EXPECT_EQ(chosen[3].field("bits_per_channel"), "8");
  EXPECT_EQ(chosen[3].field("shader_encodes_srgb"), "true");
  EXPECT_EQ(chosen[3].field("offered"), "[Bgra8Unorm, Rgba8Unorm]");

  const auto refused = capture_.with_message(
      "present: --present immediate asked for, but this surface does not offer it;" +
      std::string(22, ' ') + "staying on vsync");
  // Only `plain` asked for immediate mode on a surface without it, hence one warning. It still got
  // a working presenter, on vsync.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].level, log::Level::Warn);
  EXPECT_EQ(refused[0].field("available"), "[Fifo]");

  // With the override gone the formats come from the real surface again. The immediate_requested
  // set for `plain` still answers true, so only the offered modes decide the outcome now.
  options.offered_formats.reset();
  options.offered_present_modes =
      std::vector{SurfacePresentMode::Fifo, SurfacePresentMode::Immediate};
  auto immediate = make(8, 8, options);
  ASSERT_NE(immediate, nullptr);
  EXPECT_EQ(immediate->configuration().present_mode, SurfacePresentMode::Immediate);
  EXPECT_EQ(capture_.with_message("present: immediate (tearing, no vblank wait) by request").size(),
            1u);
}

}  // namespace
}  // namespace tavren::client
