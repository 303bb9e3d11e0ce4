/*
 * Gives the settings code its real file system and its real pause. The SettingsFiles methods pass
 * their arguments to the platform functions and hand back the result unchanged, adding no retry,
 * logging or locking, so callers handle the errors. Two shared stateless objects serve as the
 * defaults of SettingsEnv.
 */
#include "client_settings/settings_files.hpp"

#include <thread>

#include "platform/files.hpp"

namespace tavren::client_settings {

Result<platform::FileInfo> SettingsFiles::info(const std::filesystem::path& path) const {
  return platform::file_info(path);
}

Result<std::string> SettingsFiles::read(const std::filesystem::path& path) const {
  return platform::read_file(path);
}

Result<platform::File> SettingsFiles::create_new(const std::filesystem::path& path) const {
  return platform::create_new_file(path);
}

Result<platform::File> SettingsFiles::open(const std::filesystem::path& path) const {
  return platform::open_for_reading(path);
}

Status SettingsFiles::write(const std::filesystem::path& path, std::string_view bytes) const {
  return platform::write_whole_file(path, bytes);
}

Status SettingsFiles::replace(const std::filesystem::path& from,
                              const std::filesystem::path& to) const {
  return platform::replace_file(from, to);
}

Status SettingsFiles::remove(const std::filesystem::path& path) const {
  return platform::remove_file(path);
}

Status SettingsFiles::make_directories(const std::filesystem::path& path) const {
  return platform::make_directories(path);
}

Result<std::vector<platform::NativeString>> SettingsFiles::list(
    const std::filesystem::path& folder) const {
  return platform::list_directory(folder);
}

// The object is built once, on the first call, even when several threads call together, and lives
// until static destruction, so a SettingsEnv can keep the reference.
const SettingsFiles& real_settings_files() {
  static const SettingsFiles files;
  return files;
}

// Blocks only the calling thread, for at least the given length.
void Sleeper::sleep_for(std::chrono::milliseconds length) const {
  std::this_thread::sleep_for(length);
}

const Sleeper& real_sleeper() {
  static const Sleeper sleeper;
  return sleeper;
}

}  // namespace tavren::client_settings
