/*
 * Picks the base folders for system-wide, local and roaming data. The first is fixed; the others
 * follow the environment through xdg_dir.
 */
#include "platform/system_folders.hpp"

#include <string_view>

#include "platform/environment.hpp"

namespace tavren::platform {
namespace {

// An XDG base directory: the variable when it holds an absolute path, else $HOME/<fallback>.
std::optional<std::filesystem::path> xdg_dir(std::string_view variable, std::string_view fallback) {
  // An empty or relative value is treated as if the variable were not set.
  if (auto value = env_native(variable); value && !value->empty() && (*value)[0] == '/') {
    return std::filesystem::path(*value);
  }
  if (auto home = env_native("HOME"); home && !home->empty()) {
    // With HOME=/home/u and the fallback .config this gives /home/u/.config; without a HOME there
    // is no folder.
    return std::filesystem::path(*home) / fallback;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path default_program_data_dir() {
  return "/etc";
}

std::optional<std::filesystem::path> default_local_app_data_dir() {
  return xdg_dir("XDG_STATE_HOME", ".local/state");
}

std::optional<std::filesystem::path> default_roaming_app_data_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

}  // namespace tavren::platform
