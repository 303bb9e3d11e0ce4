#include "platform/environment.hpp"

#include <cstdlib>

namespace tavren::platform {

bool EnvValue::valid_text() const {
  return set && is_valid_utf8(native);
}

EnvValue read_env(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return {};
  return EnvValue{true, value};
}

std::optional<std::string> env_text(std::string_view name) {
  EnvValue value = read_env(name);
  if (!value.valid_text()) return std::nullopt;
  return std::move(value.native);
}

std::optional<NativeString> env_native(std::string_view name) {
  EnvValue value = read_env(name);
  if (!value.set) return std::nullopt;
  return std::move(value.native);
}

}  // namespace tavren::platform
