#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/instance/instance_files.hpp"
#include "platform/error.hpp"

namespace tavren::desktop {

// What the first instance of a copy tells later launches: where it listens on 127.0.0.1
// and the token that proves a connection comes from someone who can read the advert.
struct Advert {
  uint16_t port = 0;
  std::string token;  // 64 lower-case hexadecimal characters
  uint32_t pid = 0;

  friend bool operator==(const Advert&, const Advert&) = default;
};

// {"port":..,"token":"..","pid":..} without white space or line feed.
std::string encode_advert(const Advert& advert);

// One JSON object with all three keys, each once and in range, other keys ignored, white
// space allowed after it; nothing for anything else.
std::optional<Advert> parse_advert(std::string_view text);

// The advert in a file; nothing when it is missing, unreadable or not an advert.
std::optional<Advert> read_advert(const std::filesystem::path& path);

// Writes the advert beside its place and renames it there, so that a reader sees a whole
// old or a whole new one.
Status write_advert(const InstanceFiles& files, const Advert& advert, uint32_t own_pid);

}  // namespace tavren::desktop
