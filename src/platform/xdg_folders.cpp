/*
 * Tries XDG_DATA_HOME, then HOME: an empty or relative value of the first is passed over as if
 * unset, and an empty HOME yields nothing.
 */
#include "platform/xdg_folders.hpp"

#include "platform/environment.hpp"
#include "platform/native_path.hpp"

namespace tavren::platform {

std::optional<std::filesystem::path> xdg_data_home() {
  if (auto value = env_native("XDG_DATA_HOME"); value && !value->empty() && (*value)[0] == '/') {
    return path_from_native(*value);
  }
  if (auto home = env_native("HOME"); home && !home->empty()) {
    return path_from_native(*home) / ".local" / "share";
  }
  return std::nullopt;
}

}  // namespace tavren::platform
