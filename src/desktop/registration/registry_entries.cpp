/*
 * Builds the list of registry values that make an executable the handler of ticket links and
 * files, without touching the registry itself. Both schemes and the program identifier share one
 * icon and one open command, and the extension points to the identifier.
 */
#include "desktop/registration/registry_entries.hpp"

#include <fmt/format.h>

#include "platform/native_path.hpp"
#include "protocol/ticket/ticket_link.hpp"

namespace tavren::desktop {
namespace {

constexpr std::string_view kLinkDescription = "URL:Tavren ticket link";

void add_scheme(std::vector<RegistryEntry>& entries, std::string_view scheme,
                const std::string& icon, const std::string& command) {
  const std::string key(scheme);
  entries.push_back({key, std::nullopt, std::string(kLinkDescription)});
  // Windows takes a class key for a URL scheme because this value is present; its data stays
  // empty.
  entries.push_back({key, "URL Protocol", ""});
  entries.push_back({key + "\\DefaultIcon", std::nullopt, icon});
  entries.push_back({key + std::string(kOpenCommandKey), std::nullopt, command});
}

}  // namespace

std::string exe_text(const std::filesystem::path& exe) {
  return platform::path_text(exe);
}

std::string open_command_text(const std::filesystem::path& exe) {
  // The quotes keep a path with spaces in one piece, and command_exe_path relies on them to read
  // the path back. The shell puts the link or file in place of %1.
  return fmt::format("\"{}\" \"%1\"", exe_text(exe));
}

std::vector<RegistryEntry> registry_entries(const std::filesystem::path& exe) {
  // The number after the comma picks the first icon in the executable.
  const std::string icon = fmt::format("\"{}\",0", exe_text(exe));
  const std::string command = open_command_text(exe);
  const std::string extension(kTicketExtension);
  const std::string prog_id(kTicketProgId);
  std::vector<RegistryEntry> entries;
  add_scheme(entries, protocol::kTicketScheme, icon, command);
  add_scheme(entries, protocol::kLegacyTicketScheme, icon, command);
  entries.push_back({extension, std::nullopt, prog_id});
  entries.push_back({extension, "Content Type", std::string(kTicketContentType)});
  // Here the identifier is the value's name, not its data.
  entries.push_back({extension + "\\OpenWithProgids", prog_id, ""});
  entries.push_back({prog_id, std::nullopt, "Tavren ticket"});
  entries.push_back({prog_id + "\\DefaultIcon", std::nullopt, icon});
  entries.push_back({prog_id + std::string(kOpenCommandKey), std::nullopt, command});
  return entries;
}

}  // namespace tavren::desktop
