#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/text.hpp"

namespace tavren::platform {

// What the file system says about one entry (links followed).
struct FileInfo {
  std::chrono::system_clock::time_point modified;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;  // with `device`, tells one file from another that took its name
  bool directory = false;
};

class File;

Result<FileInfo> file_info(const std::filesystem::path& path);
// The same for an open file, whatever name it has by now.
Result<FileInfo> file_info(const File& file);

// The names in a folder ("." and ".." left out).
Result<std::vector<NativeString>> list_directory(const std::filesystem::path& path);

// Writes `bytes` to `path`, creating the file (private) or truncating it.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tavren::platform
