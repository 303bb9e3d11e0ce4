#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client_settings/trust_list.hpp"

namespace tavren::desktop::trust {

// The trust list as the window reads it. A list that exists and cannot be read has no roots
// here, so nothing in it is trusted, and keeps why, so that no view shows it as empty.
struct WindowTrustList {
  std::vector<client_settings::TrustedRoot> roots;
  std::optional<std::string> problem;  // a whole sentence

  bool operator==(const WindowTrustList&) const = default;
};

// Reads the user's trust list; no file is an empty list.
WindowTrustList read_window_trust_list();

}  // namespace tavren::desktop::trust
