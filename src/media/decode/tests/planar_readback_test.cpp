#include "media/decode/planar_readback.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "media/decode/annexb.hpp"

namespace tavren::media {
namespace {

// Each source byte tells its row: row r holds r mod 256 throughout.
std::vector<uint8_t> rows_source(size_t pitch, size_t rows) {
  std::vector<uint8_t> source(pitch * rows);
  for (size_t r = 0; r < rows; ++r)
    std::fill_n(source.begin() + static_cast<ptrdiff_t>(r * pitch), pitch, static_cast<uint8_t>(r));
  return source;
}

TEST(PlanarReadback, TightRowsWithChromaAfterTheFullCodedHeight) {
  // Nv12 1280 × 720 in a 1536-byte pitch over 736 coded rows.
  const auto source = rows_source(1536, 736 * 3 / 2);
  const CpuFrame frame =
      pack_planar_readback(source, 1280, 736, 1280, 720, 1536, 7, PixelFormat::Nv12);
  ASSERT_EQ(frame.data.size(), 1382400u);
  EXPECT_EQ(frame.width, 1280u);
  EXPECT_EQ(frame.height, 720u);
  EXPECT_EQ(frame.pts_ms, 7u);
  EXPECT_EQ(frame.data[719 * 1280], 719 % 256);
  EXPECT_EQ(frame.data[719 * 1280 + 1279], 719 % 256);
  EXPECT_EQ(frame.data[720 * 1280], 736 % 256);     // chroma row 0 = source row 736
  EXPECT_EQ(frame.data.back(), (736 + 359) % 256);  // chroma row 359 = source row 1095

  const auto wide = rows_source(2560, 736 * 3 / 2);
  EXPECT_EQ(
      pack_planar_readback(wide, 1280, 736, 1280, 720, 2560, 0, PixelFormat::P010).data.size(),
      2764800u);
}

TEST(PlanarReadback, SizeIsTheSmallerOfCodedAndOutputAndShortSourcesStayZero) {
  const auto source = rows_source(8, 6);
  const CpuFrame larger = pack_planar_readback(source, 8, 4, 100, 100, 8, 0, PixelFormat::Nv12);
  EXPECT_EQ(larger.width, 8u);
  EXPECT_EQ(larger.height, 4u);
  EXPECT_EQ(larger.data.size(), 48u);

  // Odd sizes round the chroma halves up: 5 × 3 has two chroma rows of six bytes.
  const CpuFrame odd = pack_planar_readback(source, 8, 4, 5, 3, 8, 0, PixelFormat::Nv12);
  ASSERT_EQ(odd.data.size(), 15u + 12u);
  EXPECT_EQ(odd.data[14], 2);
  EXPECT_EQ(odd.data[15], 4);
  EXPECT_EQ(odd.data[26], 5);

  // The chroma rows lie past a source cut after the luma: zero, not read.
  const std::vector<uint8_t> luma_only(source.begin(), source.begin() + 32);
  const CpuFrame cut = pack_planar_readback(luma_only, 8, 4, 8, 4, 8, 0, PixelFormat::Nv12);
  ASSERT_EQ(cut.data.size(), 48u);
  EXPECT_EQ(cut.data[31], 3);
  EXPECT_TRUE(std::all_of(cut.data.begin() + 32, cut.data.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(pack_planar_readback({}, 8, 4, 8, 4, 8, 0, PixelFormat::P010).data,
            std::vector<uint8_t>(96, 0));
}

TEST(PlanarReadback, TenBitSamplesMoveToTheTopBits) {
  // A 2 × 2 picture: luma 0, 1, 2, 1023; chroma U 512, V 3.
  const std::vector<uint8_t> y = {0, 0, 1, 0, 2, 0, 0xFF, 0x03};
  const std::vector<uint8_t> u = {0x00, 0x02};
  const std::vector<uint8_t> v = {0x03, 0x00};
  const CpuFrame frame = pack_yuv420p10_p010({y.data(), y.size(), 4}, {u.data(), u.size(), 2},
                                             {v.data(), v.size(), 2}, 2, 2, 0);
  EXPECT_EQ(frame.format, PixelFormat::P010);
  EXPECT_EQ(frame.data, (std::vector<uint8_t>{0x00, 0x00, 0x40, 0x00, 0x80, 0x00, 0xC0, 0xFF, 0x00,
                                              0x80, 0xC0, 0x00}));
}

TEST(ZeroCopySetting, OnlyExactLowerCaseRefusalsTurnItOff) {
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  };
  for (const Case& c :
       {Case{std::nullopt, true}, Case{"0", false}, Case{"no", false}, Case{"false", false},
        Case{"FALSE", true}, Case{"off", true}, Case{"1", true}, Case{"", true}}) {
    EXPECT_EQ(zero_copy_enabled(c.value), c.enabled) << c.value.value_or("<unset>");
  }
}

using Units = std::vector<std::vector<uint8_t>>;

Units units_of(std::vector<uint8_t> data) {
  Units out;
  for (auto unit : split_annexb(data))
    out.emplace_back(unit.begin(), unit.end());
  return out;
}

TEST(AnnexB, SplitsOnThreeAndFourByteStartCodes) {
  EXPECT_EQ(units_of({0, 0, 0, 1, 0xA, 0, 0, 1, 0xB, 0xC}), (Units{{0xA}, {0xB, 0xC}}));
  EXPECT_EQ(units_of({0, 0, 1, 0, 0, 1, 0xD}), (Units{{0xD}}));
  EXPECT_EQ(units_of({1, 2, 3, 4}), Units{});
  // Zeros before a three-byte start code stay with the unit before it.
  EXPECT_EQ(units_of({0, 0, 1, 0xA, 0, 0, 0, 0, 1, 0xB}), (Units{{0xA, 0}, {0xB}}));
}

TEST(AnnexB, HevcMain10ComesFromTheSpsProfileByte) {
  auto main10 = [](std::vector<uint8_t> data) {
    const auto units = split_annexb(data);
    return hevc_is_main10(units);
  };
  // SPS header 0x42 0x01 (type 33), then the sub-layer byte, then the profile byte.
  EXPECT_TRUE(main10({0, 0, 1, 0x40, 0x01, 0, 0, 1, 0x42, 0x01, 0x01, 0x02}));
  EXPECT_FALSE(main10({0, 0, 1, 0x42, 0x01, 0x01, 0x01}));
  EXPECT_FALSE(main10({0, 0, 1, 0x42, 0x01, 0x01}));        // too short for the profile
  EXPECT_FALSE(main10({0, 0, 1, 0x40, 0x01, 0x01, 0x02}));  // a VPS, not an SPS
  EXPECT_EQ(h264_profile_name(88), "Extended");
  EXPECT_EQ(h264_profile_name(1), "unknown profile");
}

}  // namespace
}  // namespace tavren::media
