#pragma once

#include <filesystem>
#include <string_view>

namespace tavren::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  // In the system's own form, so that "a/b" names the same path as the code's a / b.
  std::filesystem::path operator/(std::string_view name) const {
    return (path_ / name).make_preferred();
  }

  // Writes a file below the folder, creating its parents.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

std::string read_whole_file(const std::filesystem::path& path);

}  // namespace tavren::testing
