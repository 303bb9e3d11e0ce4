/*
 * Gives no mode for any path: Windows keeps no POSIX permission bits.
 */
#include "support/file_mode.hpp"

namespace tavren::testing {

std::optional<unsigned> posix_mode(const std::filesystem::path&) {
  return std::nullopt;
}

}  // namespace tavren::testing
