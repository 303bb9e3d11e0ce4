/*
 * Asks the shell for known folders by their ids and turns each answer into a path, or into nothing
 * when the lookup fails.
 */
#include "platform/system_folders.hpp"

#include <windows.h>
// After windows.h, whose types they use.
#include <knownfolders.h>
#include <shlobj.h>

namespace tavren::platform {
namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  // The path is copied out before the shell's buffer is freed, which has to happen on failure too.
  if (SUCCEEDED(result) && path != nullptr) folder = std::filesystem::path(path);
  ::CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::filesystem::path default_program_data_dir() {
  // This folder has a fixed fallback, so the caller gets a path either way.
  return known_folder(FOLDERID_ProgramData).value_or(L"C:\\ProgramData");
}

std::optional<std::filesystem::path> default_local_app_data_dir() {
  return known_folder(FOLDERID_LocalAppData);
}

std::optional<std::filesystem::path> default_roaming_app_data_dir() {
  return known_folder(FOLDERID_RoamingAppData);
}

}  // namespace tavren::platform
