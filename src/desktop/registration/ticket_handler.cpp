/*
 * Writes, removes and judges the registration of ticket links and files in the user's part of the
 * registry. Registering writes the prepared entries one by one and then updates the projection.
 * Removal checks who owns a scheme or the extension before deleting its key. The status is worked
 * out by comparing the stored open commands with the one this executable would write. Guard
 * objects make sure that the shell hears of a change even when an error cuts it short.
 */
#include "desktop/registration/ticket_handler.hpp"

#include <fmt/format.h>

#include "desktop/registration/registry_entries.hpp"
#include "platform/native_path.hpp"
#include "platform/text.hpp"
#include "protocol/ticket/ticket_link.hpp"

namespace tavren::desktop {
namespace {

// Registry strings are counted in UTF-16 units with their terminating NUL.
constexpr uint64_t kLongestValue = uint64_t{1} << 31;

// Starts at one for the NUL. Code points above 0xFFFF take a surrogate pair, so "a" followed by an
// emoji gives 1 + 1 + 2 = 4. A byte that does not decode counts as one unit and is stepped over,
// which keeps the loop moving.
uint64_t utf16_units_with_nul(std::string_view text) {
  uint64_t units = 1;
  while (!text.empty()) {
    const auto c = platform::decode_utf8(text);
    const size_t length = c ? c->length : 1;
    units += (c && c->code_point > 0xFFFF) ? 2 : 1;
    text.remove_prefix(length);
  }
  return units;
}

std::string class_key(std::string_view key) {
  return fmt::format("{}\\{}", kClassesKey, key);
}

Status write_entry(platform::Registry& registry, const RegistryEntry& entry) {
  // Tested before the write, so an overlong value never reaches the registry.
  if (utf16_units_with_nul(entry.data) >= kLongestValue) return Error("registry value too long");
  // A view into the entry, which outlives the call; no name selects the key's default value.
  const std::optional<std::string_view> name =
      entry.name ? std::optional<std::string_view>(*entry.name) : std::nullopt;
  const Status written = registry.set_string(class_key(entry.key), name, entry.data);
  if (written.ok()) return success();
  return Error(
      fmt::format("writing HKCU\\{}\\{}: {}", kClassesKey, entry.key, written.error().message()));
}

std::optional<std::string> scheme_command(platform::Registry& registry, std::string_view scheme) {
  return read_class_value(registry, std::string(scheme) + std::string(kOpenCommandKey));
}

// The file name without its extension, "tavren" in any ASCII case.
bool names_a_launcher(const std::string& program) {
  // Only the stem counts: "Tavren.exe" matches, "tavren-old.exe" does not.
  return platform::iequals_ascii(platform::path_text(platform::path_from_text(program).stem()),
                                 "tavren");
}

bool program_exists(const std::string& path) {
  std::error_code ec;
  // With an error code the check does not throw on a file system error; a path that cannot be
  // examined counts as missing.
  return std::filesystem::exists(platform::path_from_text(path), ec);
}

// Tells the shell when it goes away, so that a change stopped by an error is told too.
class ShellNotice {
 public:
  // Keeps a reference, so the environment must outlive the notice.
  explicit ShellNotice(const RegistrationEnv& env) : env_(env) {}
  ShellNotice(const ShellNotice&) = delete;
  ShellNotice& operator=(const ShellNotice&) = delete;
  ~ShellNotice() {
    // An empty function would throw when called, and an exception leaving a destructor ends the
    // program.
    if (env_.notify_shell) env_.notify_shell();
  }

 private:
  const RegistrationEnv& env_;
};

}  // namespace

Status register_ticket_handler(const std::filesystem::path& exe, const RegistrationEnv& env) {
  const ShellNotice notice(env);
  for (const RegistryEntry& entry : registry_entries(exe)) {
    TAVREN_RETURN_IF_ERROR(write_entry(env.registry, entry));
  }
  // Reached only when each entry was written; a failed registration leaves the projection as it
  // was.
  env.projection.registered(exe);
  return success();
}

Status unregister_ticket_handler(const RegistrationEnv& env) {
  const ShellNotice notice(env);
  // The projection follows in every case, as after a partial removal.
  struct Unproject {
    HandlerProjection& projection;
    // Declared after the notice and so destroyed before it: the projection is taken away first,
    // then the shell is told.
    ~Unproject() { projection.unregistered(); }
  } unproject{env.projection};
  // Each scheme is judged by its own command, so one that another program has taken over stays in
  // place while the other is removed.
  for (const std::string_view scheme : {protocol::kTicketScheme, protocol::kLegacyTicketScheme}) {
    const auto command = scheme_command(env.registry, scheme);
    const auto program = command ? command_exe_path(*command) : std::nullopt;
    if (program && names_a_launcher(*program)) {
      TAVREN_RETURN_IF_ERROR(delete_class_tree(env.registry, scheme));
    }
  }
  // The extension may have been given to another program since; an absent value does not match
  // either.
  if (read_class_value(env.registry, kTicketExtension) == kTicketProgId) {
    TAVREN_RETURN_IF_ERROR(delete_class_tree(env.registry, kTicketExtension));
  }
  return delete_class_tree(env.registry, kTicketProgId);
}

RegistrationStatus registration_status(const std::filesystem::path& exe,
                                       platform::Registry& registry) {
  const auto tavren = scheme_command(registry, protocol::kTicketScheme);
  const auto vesk = scheme_command(registry, protocol::kLegacyTicketScheme);
  if (!tavren && !vesk) return RegistrationStatus::not_registered();
  const std::string own = open_command_text(exe);
  // This copy counts as registered only when both schemes and the extension agree. Case is
  // ignored, as Windows paths do not depend on it.
  if (tavren && vesk && read_class_value(registry, kTicketExtension) == kTicketProgId &&
      platform::iequals_ascii(*tavren, own) && platform::iequals_ascii(*vesk, own)) {
    return RegistrationStatus::this_copy();
  }
  // The current scheme decides when both are present; the older one is asked only in its absence.
  const auto program = command_exe_path(tavren ? *tavren : *vesk);
  // An incomplete registration of this copy, which a new registration repairs.
  if (!program || same_exe_path(*program, exe)) return RegistrationStatus::not_registered();
  return RegistrationStatus::other_copy(*program, program_exists(*program));
}

std::optional<std::string> read_class_value(platform::Registry& registry, std::string_view key) {
  auto value = registry.get_string(class_key(key), std::nullopt);
  if (!value.ok()) return std::nullopt;
  std::string text = std::move(value).value();
  // Stored strings may carry their terminating NULs, which would make the comparisons with plain
  // text fail.
  while (!text.empty() && text.back() == '\0')
    text.pop_back();
  return text;
}

Status delete_class_tree(platform::Registry& registry, std::string_view key) {
  const Status deleted = registry.delete_tree(class_key(key));
  if (deleted.ok()) return success();
  // A missing key is already the wanted result, so a removal can be repeated or resumed after a
  // partial one.
  if (const auto* code = deleted.error().find<platform::RegistryError>();
      code && code->code == platform::kRegistryNotFound) {
    return success();
  }
  return Error(
      fmt::format("deleting HKCU\\{}\\{}: {}", kClassesKey, key, deleted.error().message()));
}

std::optional<std::string> command_exe_path(std::string_view command) {
  // Stops at the first character that is not white space, at the end of the text, or at bytes that
  // do not decode.
  while (const auto c = platform::decode_utf8(command)) {
    if (!platform::is_unicode_space(c->code_point)) break;
    command.remove_prefix(c->length);
  }
  if (command.empty() || command[0] != '"') return std::nullopt;
  command.remove_prefix(1);
  // Without a closing quote find gives npos, and substr then takes everything that is left.
  return std::string(command.substr(0, command.find('"')));
}

bool same_exe_path(std::string_view registered, const std::filesystem::path& exe) {
  return registered == exe_text(exe);
}

}  // namespace tavren::desktop
