#include "client_settings/settings_files.hpp"

#include "platform/files.hpp"

namespace tavren::client_settings {

Result<platform::FileInfo> SettingsFiles::info(const std::filesystem::path& path) const {
  return platform::file_info(path);
}

Result<std::string> SettingsFiles::read(const std::filesystem::path& path) const {
  return platform::read_file(path);
}

Status SettingsFiles::create_new(const std::filesystem::path& path) const {
  auto file = platform::create_new_file(path);
  if (!file) return std::move(file).error();
  return success();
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

const SettingsFiles& real_settings_files() {
  static const SettingsFiles files;
  return files;
}

}  // namespace tavren::client_settings
