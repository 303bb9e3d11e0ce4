#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/file_info.hpp"
#include "platform/files.hpp"

namespace tavren::client_settings {

// The file operations behind the settings file, its lock and its temporary files.
// Each forwards to the platform; tests override single operations to make them fail.
class SettingsFiles {
 public:
  virtual ~SettingsFiles() = default;
  virtual Result<platform::FileInfo> info(const std::filesystem::path& path) const;
  virtual Result<std::string> read(const std::filesystem::path& path) const;
  // Creates an empty file and keeps it open, failing with AlreadyExists when the name is
  // taken.
  virtual Result<platform::File> create_new(const std::filesystem::path& path) const;
  // Opens an existing file for reading.
  virtual Result<platform::File> open(const std::filesystem::path& path) const;
  // Creates or truncates the file and writes `bytes`.
  virtual Status write(const std::filesystem::path& path, std::string_view bytes) const;
  virtual Status replace(const std::filesystem::path& from, const std::filesystem::path& to) const;
  virtual Status remove(const std::filesystem::path& path) const;
  virtual Status make_directories(const std::filesystem::path& path) const;
  virtual Result<std::vector<platform::NativeString>> list(
      const std::filesystem::path& folder) const;
};

const SettingsFiles& real_settings_files();

// How a waiting lock pauses between attempts; tests move a manual clock instead.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(std::chrono::milliseconds length) const;
};

const Sleeper& real_sleeper();

// What the settings operations work with; the real file system and clocks by default.
// The lock's wait is measured on `clock`, so `sleeper` must move it forward.
struct SettingsEnv {
  const SettingsFiles& files = real_settings_files();
  const platform::Clock& clock = platform::system_clock();
  const Sleeper& sleeper = real_sleeper();
};

}  // namespace tavren::client_settings
