#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace tavren::client {

inline constexpr std::string_view kDevCredentialVariable = "TAVREN_DEV_CREDENTIAL";

// A credential of "-" is read from TAVREN_DEV_CREDENTIAL, so that it need not stand on a
// command line every local user can read.
using EnvironmentReader = std::optional<std::string> (*)(std::string_view name);
Result<std::string> resolve_credential(const std::string& argument, EnvironmentReader read_env);

// Runs what the argument list (program path first, options already taken out) asks for.
Status dispatch_command(const std::vector<std::string>& args);

}  // namespace tavren::client
