#include "platform/folders.hpp"

#include <string_view>

#include "platform/environment.hpp"

namespace tavren::platform {
namespace {

// An XDG base directory: the variable when it holds an absolute path, else $HOME/<fallback>.
std::optional<std::filesystem::path> xdg_dir(std::string_view variable, std::string_view fallback) {
  if (auto value = env_native(variable); value && !value->empty() && (*value)[0] == '/') {
    return std::filesystem::path(*value);
  }
  if (auto home = env_native("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / fallback;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> user_dir(std::string_view windows_variable,
                                              std::string_view xdg_variable,
                                              std::string_view xdg_fallback) {
  if (auto value = env_native(windows_variable)) return std::filesystem::path(*value);
  return xdg_dir(xdg_variable, xdg_fallback);
}

}  // namespace

std::filesystem::path program_data_dir() {
  if (auto value = env_text("ProgramData")) return std::filesystem::path(*value);
  return "/etc";
}

std::optional<std::filesystem::path> local_app_data_dir() {
  return user_dir("LOCALAPPDATA", "XDG_STATE_HOME", ".local/state");
}

std::optional<std::filesystem::path> roaming_app_data_dir() {
  return user_dir("APPDATA", "XDG_CONFIG_HOME", ".config");
}

}  // namespace tavren::platform
