/*
 * Finds the base folders for program data, where an environment variable comes before the platform
 * default.
 */
#include "platform/folders.hpp"

#include "platform/environment.hpp"
#include "platform/native_path.hpp"
#include "platform/system_folders.hpp"

namespace tavren::platform {

std::filesystem::path program_data_dir() {
  // A value that is not valid text counts as unset here, while the two user folders take theirs as
  // given.
  if (auto value = env_text("ProgramData")) return path_from_native(*value);
  return default_program_data_dir();
}

std::optional<std::filesystem::path> local_app_data_dir() {
  if (auto value = env_native("LOCALAPPDATA")) return path_from_native(*value);
  return default_local_app_data_dir();
}

std::optional<std::filesystem::path> roaming_app_data_dir() {
  if (auto value = env_native("APPDATA")) return path_from_native(*value);
  return default_roaming_app_data_dir();
}

}  // namespace tavren::platform
