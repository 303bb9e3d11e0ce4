/*
 * Compares a picture with reference values computed per pixel in double precision, and reads
 * single PNGs through the batch reader. worst_bt709_difference pairs each RGBA pixel with its NV12
 * samples and has bt709_reference_rgb convert them.
 */
#include "support/picture_reference.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/media_fixtures.hpp"

namespace tavren::testing {

std::optional<std::vector<uint8_t>> read_png_independently(const std::filesystem::path& png,
                                                           const TempDir& dir) {
  return read_pngs_independently({png}, dir).at(0);
}

std::array<double, 3> bt709_reference_rgb(double y, double u, double v) {
  const double luma = (y / 255.0 - 16.0 / 255.0 * 255.0 / 256.0) * (255.0 / 219.0);
  const double cb = u / 255.0 - 0.5;
  const double cr = v / 255.0 - 0.5;
  const double kr = 0.2126;
  const double kb = 0.0722;
  const double scale = 255.0 / 224.0;
  const double r = luma + 2 * (1 - kr) * scale * cr;
  const double b = luma + 2 * (1 - kb) * scale * cb;
  // Solves the luma equation for green, so it needs r and b before to_level clamps them.
  const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
  auto to_level = [](double c) { return std::clamp(c, 0.0, 1.0) * 255.0; };
  return {to_level(r), to_level(g), to_level(b)};
}

double worst_bt709_difference(std::span<const uint8_t> rgba, std::span<const uint8_t> nv12,
                              size_t width, size_t height) {
  const size_t cw = (width + 1) / 2;
  const size_t ch = (height + 1) / 2;
  constexpr double kMismatch = std::numeric_limits<double>::infinity();
  if (rgba.size() != width * height * 4 || nv12.size() < width * height + 2 * cw * ch)
    return kMismatch;
  double worst = 0;
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      // At 5x3 there are 15 luma bytes and rows of 3 chroma pairs; pixel (4, 2) reads 15 + 6 + 4 =
      // 25 and 26, the last of 27 bytes.
      const size_t chroma = width * height + (y / 2) * 2 * cw + 2 * (x / 2);
      const auto rgb = bt709_reference_rgb(nv12[y * width + x], nv12[chroma], nv12[chroma + 1]);
      const uint8_t* pixel = rgba.data() + (y * width + x) * 4;
      if (pixel[3] != 255) return kMismatch;
      // The reference is unrounded, so even a perfectly rounded level can differ by up to 0.5.
      for (size_t c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(rgb[c] - pixel[c]));
    }
  }
  return worst;
}

}  // namespace tavren::testing
