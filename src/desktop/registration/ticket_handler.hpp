#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/registration/handler_projection.hpp"
#include "desktop/registration/registration_status.hpp"
#include "platform/error.hpp"
#include "platform/registry.hpp"

namespace tavren::desktop {

// The user's hive and what the shell is told after a change.
struct RegistrationEnv {
  platform::Registry& registry;
  HandlerProjection& projection;
  // Called after every registration or removal, finished or stopped by an error.
  std::function<void()> notify_shell = platform::notify_associations_changed;
};

// Writes the fourteen entries in order; the first failure stops it with
// "writing HKCU\Software\Classes\<key>: <system message>". Entries written before a
// failure stay written, and the shell is told of them.
Status register_ticket_handler(const std::filesystem::path& exe, const RegistrationEnv& env);

// Removes the registration of any copy whose program is named tavren.
Status unregister_ticket_handler(const RegistrationEnv& env);

// Never fails: values that cannot be read count as absent.
RegistrationStatus registration_status(const std::filesystem::path& exe,
                                       platform::Registry& registry);

// The default value of a key under HKCU\Software\Classes; nothing when it cannot be read.
std::optional<std::string> read_class_value(platform::Registry& registry, std::string_view key);

// Deletes a key under HKCU\Software\Classes with its subtree; "not found" is success.
Status delete_class_tree(platform::Registry& registry, std::string_view key);

// The program path of an open command: the text between the first double quote (after
// leading white space) and the next one, or the end; an unquoted command names none.
std::optional<std::string> command_exe_path(std::string_view command);

// Whether a registered path names this executable, byte for byte.
bool same_exe_path(std::string_view registered, const std::filesystem::path& exe);

}  // namespace tavren::desktop
