#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace tavren::desktop {

inline constexpr std::size_t kLogTailBytes = 16384;

// The last 16 KiB of a log the viewer may still be writing, as UTF-8 text with U+FFFD in
// place of every broken sequence (a character cut at the start included).
Result<std::string> read_log_tail(const std::filesystem::path& path);

// Drops ESC [ ... <letter> sequences (colours); a lone ESC stays.
std::string strip_escape_sequences(std::string_view text);

// Lines end at a line feed, one carriage return before it dropped.
std::vector<std::string> split_log_lines(std::string_view text);

// The tail ready for reading: read, sequences removed, split into lines.
Result<std::vector<std::string>> read_log_lines(const std::filesystem::path& path);

}  // namespace tavren::desktop
