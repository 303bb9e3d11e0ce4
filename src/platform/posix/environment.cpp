/*
 * Reads and changes the process environment, keeping an unset variable apart from an empty one.
 */
#include <cstdlib>

#include "platform/environment.hpp"

namespace tavren::platform {

EnvValue read_env(std::string_view name) {
  // getenv needs a terminating null, which a string_view need not have.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return {};
  return EnvValue{true, value};
}

void set_env(std::string_view name, const std::optional<NativeString>& value) {
  const std::string key(name);
  if (value) {
    ::setenv(key.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(key.c_str());
  }
}

}  // namespace tavren::platform
