/*
 * Narrows a raw environment read to an optional; a variable that is set but empty gives an empty
 * string, not nothing.
 */
#include "platform/environment.hpp"

namespace tavren::platform {

bool EnvValue::valid_text() const {
  return set && is_valid_utf8(native);
}

std::optional<std::string> env_text(std::string_view name) {
  EnvValue value = read_env(name);
  if (!value.valid_text()) return std::nullopt;
  // A member is not moved implicitly on return.
  return std::move(value.native);
}

std::optional<NativeString> env_native(std::string_view name) {
  EnvValue value = read_env(name);
  if (!value.set) return std::nullopt;
  return std::move(value.native);
}

}  // namespace tavren::platform
