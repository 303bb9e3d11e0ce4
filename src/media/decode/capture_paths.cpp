/*
 * Builds the capture's file names and reads its burst count.
 */
#include "media/decode/capture_paths.hpp"

#include <charconv>

#include <fmt/format.h>

namespace tavren::media {

std::filesystem::path capture_path_for_monitor(const std::filesystem::path& capture_path,
                                               uint16_t monitor_id) {
  if (monitor_id == 0) return capture_path;
  // Path pieces, never text: a narrow name would be the ANSI code page's on Windows.
  std::filesystem::path name = capture_path.stem();
  // stem() drops only the last extension: a.b.png for monitor 2 becomes a.b.m2.png.
  name += fmt::format(".m{}", monitor_id);
  name += capture_path.extension();  // "" or ".ext"
  return capture_path.parent_path() / name;
}

std::filesystem::path burst_path(const std::filesystem::path& capture_path, uint64_t number) {
  std::filesystem::path path = capture_path;
  // replace_extension adds the missing dot itself, so shot.m2.png with number 7 becomes
  // shot.m2.f07.png.
  path.replace_extension(fmt::format("f{:02}.png", number));
  return path;
}

uint64_t parse_capture_frames(std::optional<std::string_view> value) {
  if (!value) return 0;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // One plus was dropped above, so "++5" stops here, as does "-5".
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
  uint64_t frames = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), frames);
  // Overflow sets error, and trailing text as in "12x" leaves end short of the last character;
  // both give 0 rather than a partial number.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return frames;
}

}  // namespace tavren::media
