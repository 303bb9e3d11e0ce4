#pragma once

#include <cstdio>
#include <filesystem>

namespace tavren::platform {

// std::fopen for a path, whatever its characters: the wide path through _wfopen on Windows,
// where fopen's narrow name is the ANSI code page. Nothing on failure, with errno set.
std::FILE* open_stdio_file(const std::filesystem::path& path, const char* mode);

}  // namespace tavren::platform
