/*
 * Checks three decisions of the present code as plain functions, with no window or GL context:
 * which surface format to take from an offered list, which present mode to use, and which ending a
 * shader needs. Each test passes literal inputs and compares the returned value, so the
 * expectations spell out the fallback order.
 */
#include <gtest/gtest.h>

#include "client/present/shader_texts.hpp"
#include "client/present/surface_format.hpp"

namespace tavren::client {
namespace {

using F = SurfaceFormat;

TEST(SurfaceFormatChoice, TenBitSettingAndFallbacks) {
  // Just the exact text "0" turns the 10-bit wish off; "00", "false" and even an empty string
  // leave it on, as does no setting at all.
  for (const char* text : {"00", "false", "off", "", "1"}) {
    EXPECT_TRUE(ten_bit_surface_wanted(std::string(text))) << text;
  }
  EXPECT_TRUE(ten_bit_surface_wanted(std::nullopt));
  EXPECT_FALSE(ten_bit_surface_wanted(std::string("0")));

  const std::vector<F> mixed{F::Rgb10a2Unorm, F::Bgra8UnormSrgb};
  // Without the 10-bit wish the 8-bit entry wins although it stands second in the list.
  EXPECT_EQ(choose_surface_format(mixed, false), F::Bgra8UnormSrgb);
  EXPECT_EQ(choose_surface_format(mixed, true), F::Rgb10a2Unorm);
  const std::vector<F> plain{F::Bgra8Unorm, F::Rgba8Unorm};
  // The 10-bit wish is no demand: with two 8-bit formats on offer the first is taken, and just an
  // empty list gives no format.
  EXPECT_EQ(choose_surface_format(plain, true), F::Bgra8Unorm);
  EXPECT_EQ(choose_surface_format({}, true), std::nullopt);

  EXPECT_EQ(bits_per_channel(F::Rgb10a2Uint), 10u);
  EXPECT_EQ(bits_per_channel(F::Rgba16Float), 16u);
  EXPECT_EQ(bits_per_channel(F::Bgra8UnormSrgb), 8u);
  EXPECT_EQ(format_list(mixed), "[Rgb10a2Unorm, Bgra8UnormSrgb]");
}

TEST(PresentModeChoice, ImmediateOnlyWhenAskedAndOffered) {
  const std::vector<SurfacePresentMode> both{SurfacePresentMode::Fifo,
                                             SurfacePresentMode::Immediate};
  const std::vector<SurfacePresentMode> vsync{SurfacePresentMode::Fifo};
  EXPECT_EQ(choose_present_mode(false, both).mode, SurfacePresentMode::AutoVsync);
  const auto granted = choose_present_mode(true, both);
  EXPECT_EQ(granted.mode, SurfacePresentMode::Immediate);
  EXPECT_TRUE(granted.granted_immediate);
  const auto refused = choose_present_mode(true, vsync);
  EXPECT_EQ(refused.mode, SurfacePresentMode::AutoVsync);
  // The refusal needs its own flag, because the mode is the same AutoVsync that a caller who never
  // asked gets.
  EXPECT_TRUE(refused.refused_immediate);
}

// An sRGB surface encodes what the shader writes, so planar colours, which are already encoded,
// must be decoded first; on a plain surface it is the linear RGB source and the overlay that need
// encoding.
TEST(ShaderTails, FollowTheSurfaceEncoding) {
  EXPECT_EQ(fit_tail(FitSource::Rgb, true), ShaderTail::Pass);
  EXPECT_EQ(fit_tail(FitSource::Rgb, false), ShaderTail::Encode);
  EXPECT_EQ(fit_tail(FitSource::Planar, true), ShaderTail::Decode);
  EXPECT_EQ(fit_tail(FitSource::Planar, false), ShaderTail::Pass);
  EXPECT_EQ(overlay_tail(true), ShaderTail::Pass);
  EXPECT_EQ(overlay_tail(false), ShaderTail::Encode);
}

}  // namespace
}  // namespace tavren::client
