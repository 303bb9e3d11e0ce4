#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace tavren::platform {

// What a read of one environment variable found.
struct EnvValue {
  bool set = false;         // the variable exists (possibly empty)
  NativeString native;      // its value, unchanged
  bool valid_text() const;  // set and valid Unicode
};

// Names are matched as the operating system matches them (exactly here; whatever their letter
// case on Windows).
EnvValue read_env(std::string_view name);

// The value as text; nothing when unset or not valid Unicode.
std::optional<std::string> env_text(std::string_view name);

// The value unchanged; nothing when unset.
std::optional<NativeString> env_native(std::string_view name);

// Sets a variable of this process (nothing: removes it), for the programs it starts and for
// tests. Not safe while another thread reads the environment.
void set_env(std::string_view name, const std::optional<NativeString>& value);

}  // namespace tavren::platform
