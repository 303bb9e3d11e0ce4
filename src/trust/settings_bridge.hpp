#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/environment.hpp"
#include "platform/folders.hpp"

namespace tavren::trust {

// The two settings this module reads, kept in one place so that they follow the
// setting lookup wherever it lives.
inline std::optional<std::string> tls_roots_setting() {
  return platform::env_text("TAVREN_TLS_ROOTS");
}

inline std::filesystem::path machine_data_dir() {
  return platform::program_data_dir() / "Tavren";
}

}  // namespace tavren::trust
