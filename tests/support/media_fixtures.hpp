#pragma once

// The committed video fixtures (tests/fixtures/make_media_fixtures.py writes them) and a
// reader of their packet files. Header-only, so the benchmarks read the same files.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#ifndef TAVREN_FIXTURES_DIR
#error "TAVREN_FIXTURES_DIR names the tests/fixtures folder"
#endif

namespace tavren::testing {

inline std::filesystem::path fixture_path(std::string_view name) {
  return std::filesystem::path(TAVREN_FIXTURES_DIR) / name;
}

inline std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FixturePacket {
  bool keyframe = false;
  std::vector<uint8_t> data;
};

// "TVPK", codec byte, three zero bytes, width, height, count (u32 LE); then per packet a
// flags byte (bit 0 keyframe), a u32 length and the bytes.
struct PacketFile {
  uint8_t codec = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<FixturePacket> packets;
};

inline std::optional<PacketFile> read_packet_file(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = read_file_bytes(path);
  size_t at = 0;
  auto u32 = [&](uint32_t& out) {
    if (bytes.size() - at < 4) return false;
    out = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
          (static_cast<uint32_t>(bytes[at + 3]) << 24);
    at += 4;
    return true;
  };
  if (bytes.size() < 20 || std::memcmp(bytes.data(), "TVPK", 4) != 0) return std::nullopt;
  PacketFile file;
  file.codec = bytes[4];
  at = 8;
  uint32_t count = 0;
  if (!u32(file.width) || !u32(file.height) || !u32(count)) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    if (at >= bytes.size()) return std::nullopt;
    FixturePacket packet;
    packet.keyframe = (bytes[at++] & 1) != 0;
    uint32_t length = 0;
    if (!u32(length) || bytes.size() - at < length) return std::nullopt;
    packet.data.assign(bytes.begin() + static_cast<ptrdiff_t>(at),
                       bytes.begin() + static_cast<ptrdiff_t>(at + length));
    at += length;
    file.packets.push_back(std::move(packet));
  }
  return file;
}

}  // namespace tavren::testing
