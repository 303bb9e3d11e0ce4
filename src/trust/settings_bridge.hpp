#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "env/settings.hpp"
#include "env/settings_file.hpp"

namespace tavren::trust {

// The two settings this module reads, through the shared setting lookup.
inline std::optional<std::string> tls_roots_setting() {
  return env::read_setting("TAVREN_TLS_ROOTS");
}

inline std::filesystem::path machine_data_dir() {
  return env::machine_data_dir();
}

}  // namespace tavren::trust
