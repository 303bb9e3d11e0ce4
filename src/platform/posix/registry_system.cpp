/*
 * Supplies the texts for registry error codes and the process's one user registry, which is kept
 * in a file.
 */
#include <fmt/format.h>

#include "platform/registry.hpp"

namespace tavren::platform {

// Windows's own words for the codes the stand-in reports.
std::string registry_error_text(int code) {
  std::string_view text;
  switch (code) {
    case kRegistryNotFound:
      text = "The system cannot find the file specified.";
      break;
    case kRegistryAccessDenied:
      text = "Access is denied.";
      break;
    case kRegistryBadArgument:
      text = "The parameter is incorrect.";
      break;
    case kRegistryCorrupt:
      text = "The configuration registry database is corrupt.";
      break;
    case kRegistryUnavailable:
      text =
          "An I/O operation initiated by the registry failed unrecoverably. The registry could "
          "not read in, or write out, or flush, one of the files that contain the system's image "
          "of the registry.";
      break;
    default:
      text = "Unknown error.";
      break;
  }
  // The number is kept in the text, so that codes sharing the default wording can still be told
  // apart.
  return fmt::format("{} (os error {})", text, code);
}

Registry& user_registry() {
  // Built on the first call, which C++ makes happen once even with several threads; later calls
  // return the same object.
  static FileRegistry registry(user_registry_file());
  return registry;
}

// No shell here caches the associations.
void notify_associations_changed() {}

}  // namespace tavren::platform
