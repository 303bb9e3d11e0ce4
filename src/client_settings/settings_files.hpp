#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/file_info.hpp"

namespace tavren::client_settings {

// The file operations behind the settings file, its lock and its temporary files.
// Each forwards to the platform; tests override single operations to make them fail.
class SettingsFiles {
 public:
  virtual ~SettingsFiles() = default;
  virtual Result<platform::FileInfo> info(const std::filesystem::path& path) const;
  virtual Result<std::string> read(const std::filesystem::path& path) const;
  // Creates an empty file, failing with AlreadyExists when the name is taken.
  virtual Status create_new(const std::filesystem::path& path) const;
  // Creates or truncates the file and writes `bytes`.
  virtual Status write(const std::filesystem::path& path, std::string_view bytes) const;
  virtual Status replace(const std::filesystem::path& from, const std::filesystem::path& to) const;
  virtual Status remove(const std::filesystem::path& path) const;
  virtual Status make_directories(const std::filesystem::path& path) const;
  virtual Result<std::vector<platform::NativeString>> list(
      const std::filesystem::path& folder) const;
};

const SettingsFiles& real_settings_files();

// What the settings operations work with; the real file system and clocks by default.
struct SettingsEnv {
  const SettingsFiles& files = real_settings_files();
  const platform::Clock& clock = platform::system_clock();
};

}  // namespace tavren::client_settings
