/*
 * Reads the trust list for the window and turns a failed read into an empty list with a sentence,
 * so that views need no error path; an account without a settings folder gets an empty list and no
 * problem.
 */
#include "desktop/trust/window_trust_list.hpp"

#include <fmt/format.h>

namespace tavren::desktop::trust {

WindowTrustList read_window_trust_list() {
  const auto path = client_settings::trust_list_path();
  if (!path) return {};
  auto read = client_settings::try_read_trust_list(*path);
  if (!read) {
    return {{},
            fmt::format("Tavren's trust list {} could not be read: {}", path->string(),
                        read.error().full())};
  }
  return {std::move(read).value(), std::nullopt};
}

}  // namespace tavren::desktop::trust
