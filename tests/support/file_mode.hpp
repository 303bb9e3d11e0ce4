#pragma once

#include <filesystem>
#include <optional>

namespace tavren::testing {

// The POSIX permission bits of a file or folder; nothing on Windows, which has none, or when
// it cannot be read.
std::optional<unsigned> posix_mode(const std::filesystem::path& path);

}  // namespace tavren::testing
