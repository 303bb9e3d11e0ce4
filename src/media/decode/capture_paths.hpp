#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tavren::media {

// Monitor 0 keeps the capture path; monitor n gets ".m<n>" before the extension, in the
// same folder: out.png gives out.m2.png, out gives out.m2.
std::filesystem::path capture_path_for_monitor(const std::filesystem::path& capture_path,
                                               uint16_t monitor_id);

// A burst picture's file: the extension replaced by "f" + the number (at least two
// digits) + ".png": shot.png gives shot.f01.png, shot gives shot.f01.png.
std::filesystem::path burst_path(const std::filesystem::path& capture_path, uint64_t number);

// TAVREN_CAPTURE_FRAMES: an unsigned decimal with an optional leading "+"; anything else,
// an empty or missing value included, is 0 (no burst).
uint64_t parse_capture_frames(std::optional<std::string_view> value);

}  // namespace tavren::media
