#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::desktop {

// Everything lives under this key of the user's hive.
inline constexpr std::string_view kClassesKey = "Software\\Classes";
inline constexpr std::string_view kTicketProgId = "Tavren.Ticket";
inline constexpr std::string_view kTicketExtension = ".tavren";
inline constexpr std::string_view kTicketContentType = "application/x-tavren-ticket";
inline constexpr std::string_view kOpenCommandKey = "\\shell\\open\\command";

// One string value to write.
struct RegistryEntry {
  std::string key;                  // below HKCU\Software\Classes
  std::optional<std::string> name;  // none: the key's default value
  std::string data;

  friend bool operator==(const RegistryEntry&, const RegistryEntry&) = default;
};

// The executable's path as the registry holds it.
std::string exe_text(const std::filesystem::path& exe);
// "\"<exe>\" \"%1\"".
std::string open_command_text(const std::filesystem::path& exe);

// The fourteen values for the schemes tavren and vesk, the extension and the program
// identifier, in the order they are written.
std::vector<RegistryEntry> registry_entries(const std::filesystem::path& exe);

}  // namespace tavren::desktop
