#pragma once

// What a saved picture should look like, worked out apart from the code under test: a PNG
// read back by the fixtures' own zlib-only reader (in another process here, in this one on
// Windows), and BT.709 limited range in double precision.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "support/temp_dir.hpp"

namespace tavren::testing {

// The PNG's pixels as RGBA rows, or nothing when the reader failed (its output is in
// `dir`/<the PNG's file name>.log).
std::optional<std::vector<uint8_t>> read_png_independently(const std::filesystem::path& png,
                                                           const TempDir& dir);
// The same for several files at once, read side by side, in the order given.
std::vector<std::optional<std::vector<uint8_t>>> read_pngs_independently(
    const std::vector<std::filesystem::path>& pngs, const TempDir& dir);

// One 8-bit limited-range sample triple as R, G, B levels on the 0..255 scale, unrounded.
std::array<double, 3> bt709_reference_rgb(double y, double u, double v);

// The largest difference of any colour level between `rgba` and the BT.709 picture of
// `nv12` (tight, ceil(w/2) chroma pairs a row, ceil(h/2) rows); infinity when the sizes
// disagree or an alpha is not 255.
double worst_bt709_difference(std::span<const uint8_t> rgba, std::span<const uint8_t> nv12,
                              size_t width, size_t height);

}  // namespace tavren::testing
