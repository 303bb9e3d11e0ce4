/*
 * Decodes PNG files to plain RGBA bytes, using zlib only for inflating and checksums. For each
 * file, the chunks are walked and checked, the IDAT bodies joined and inflated, and the rows
 * unfiltered from top to bottom. Problems found on the way are thrown as exceptions, and the
 * public function turns them into an empty entry.
 */
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "support/media_fixtures.hpp"
#include "support/picture_reference.hpp"

namespace tavren::testing {
namespace {

// The fixtures' Python reader needs an interpreter that a Windows program cannot start under
// Wine: the same reader, with nothing but zlib, in this process.
uint32_t big_endian(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// Picks the neighbour closest to a + b - c, ties going to a, then b. For a=10, b=20, c=15 the
// estimate is 15, the distances are 5, 5 and 0, and c is chosen.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

void unfilter(uint8_t kind, std::vector<uint8_t>& row, const std::vector<uint8_t>& previous) {
  for (size_t x = 0; x < row.size(); ++x) {
    // A pixel has 4 bytes, so x - 4 is the same channel one pixel to the left. The row is decoded
    // in place, so that byte is already final, as the filters need.
    const int left = x >= 4 ? row[x - 4] : 0;
    const int up = previous[x];
    const int corner = x >= 4 ? previous[x - 4] : 0;
    int add = 0;
    switch (kind) {
      case 0:
        break;
      case 1:
        add = left;
        break;
      case 2:
        add = up;
        break;
      case 3:
        add = (left + up) / 2;
        break;
      case 4:
        add = paeth(left, up, corner);
        break;
      default:
        throw std::runtime_error("unknown filter");
    }
    // The sum wraps modulo 256: 200 + 100 is stored as 44.
    row[x] = static_cast<uint8_t>(row[x] + add);
  }
}

std::vector<uint8_t> inflated(const std::vector<uint8_t>& compressed, size_t size) {
  std::vector<uint8_t> raw(size);
  uLongf length = static_cast<uLongf>(raw.size());
  // Data longer than expected makes uncompress fail; shorter data shows in the length, so only an
  // exact fit passes.
  if (::uncompress(raw.data(), &length, compressed.data(), static_cast<uLong>(compressed.size())) !=
          Z_OK ||
      length != raw.size()) {
    throw std::runtime_error("bad image data");
  }
  return raw;
}

std::vector<uint8_t> read_rgba(const std::vector<uint8_t>& data) {
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (data.size() < 8 ||
      std::string_view(reinterpret_cast<const char*>(data.data()), 8) != kSignature)
    throw std::runtime_error("not a PNG");
  size_t at = 8;
  std::vector<uint8_t> idat;
  const uint8_t* header = nullptr;
  bool ended = false;
  // A chunk takes 12 bytes besides its body: length, type and CRC, 4 each. This condition also
  // keeps the subtraction below from wrapping.
  while (at + 12 <= data.size()) {
    const uint32_t length = big_endian(&data[at]);
    if (length > data.size() - at - 12) throw std::runtime_error("truncated chunk");
    const std::string_view kind(reinterpret_cast<const char*>(&data[at + 4]), 4);
    const uint8_t* body = &data[at + 8];
    // The CRC covers the type and the body, but not the length field.
    if (::crc32(0, &data[at + 4], length + 4) != big_endian(body + length))
      throw std::runtime_error("bad CRC");
    if (kind == "IHDR" && length == 13) header = body;
    // An image may be split over several IDAT chunks that form one zlib stream, so they are joined
    // before inflating.
    if (kind == "IDAT") idat.insert(idat.end(), body, body + length);
    if (kind == "IEND") {
      ended = true;
      break;
    }
    at += 12 + length;
  }
  if (header == nullptr || !ended) throw std::runtime_error("missing IHDR or IEND");
  const uint32_t width = big_endian(header);
  const uint32_t height = big_endian(header + 4);
  if (header[8] != 8 || header[9] != 6 || header[12] != 0)
    throw std::runtime_error("not 8-bit RGBA");
  const size_t stride = size_t{width} * 4;
  // Each row has a filter byte in front: 2 by 3 pixels give a stride of 8 and 27 bytes of raw
  // data.
  const std::vector<uint8_t> raw = inflated(idat, (stride + 1) * height);
  std::vector<uint8_t> out;
  // The row above the first one counts as all zeros.
  std::vector<uint8_t> previous(stride);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* line = &raw[y * (stride + 1)];
    std::vector<uint8_t> row(line + 1, line + 1 + stride);
    unfilter(line[0], row, previous);
    out.insert(out.end(), row.begin(), row.end());
    previous = std::move(row);
  }
  return out;
}

}  // namespace

std::vector<std::optional<std::vector<uint8_t>>> read_pngs_independently(
    const std::vector<std::filesystem::path>& pngs, const TempDir&) {
  std::vector<std::optional<std::vector<uint8_t>>> pictures;
  for (const auto& png : pngs) {
    try {
      pictures.emplace_back(read_rgba(read_file_bytes(png)));
    } catch (const std::exception&) {
      // A failed file keeps its place, so the results line up with `pngs`.
      pictures.emplace_back(std::nullopt);
    }
  }
  return pictures;
}

}  // namespace tavren::testing
