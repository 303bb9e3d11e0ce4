/*
 * Words a RegistrationStatus in two ways, as a sentence for people and as a compact form for log
 * fields. Both functions switch on the kind, and only OtherCopy uses the path and the exists flag.
 */
#include "desktop/registration/registration_status.hpp"

#include <fmt/format.h>

#include "json/describe.hpp"

namespace tavren::desktop {

std::string registration_status_text(const RegistrationStatus& status) {
  switch (status.kind) {
    case RegistrationStatus::Kind::ThisCopy:
      return "This copy of Tavren opens .tavren files and tavren:// links.";
    case RegistrationStatus::Kind::OtherCopy:
      if (status.exists) {
        return fmt::format(".tavren files and tavren:// links open with another copy of Tavren: {}",
                           status.path);
      }
      return fmt::format(
          ".tavren files and tavren:// links are registered to a copy of Tavren that is no longer "
          "there: {}",
          status.path);
    case RegistrationStatus::Kind::NotRegistered:
      return ".tavren files and tavren:// links are not registered to open with Tavren.";
    case RegistrationStatus::Kind::Unsupported:
      return "Opening links and files directly is not supported on this platform yet.";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new kind is not handled.
  return {};
}

std::string debug_form(const RegistrationStatus& status) {
  switch (status.kind) {
    case RegistrationStatus::Kind::ThisCopy:
      return "ThisCopy";
    case RegistrationStatus::Kind::OtherCopy:
      // Doubled braces are how fmt prints a single one. The path goes through the JSON quoting, so
      // quotes or backslashes in it cannot blur where the field ends.
      return fmt::format("OtherCopy {{ path: {}, exists: {} }}", json::quoted_text(status.path),
                         status.exists);
    case RegistrationStatus::Kind::NotRegistered:
      return "NotRegistered";
    case RegistrationStatus::Kind::Unsupported:
      return "Unsupported";
  }
  return {};
}

}  // namespace tavren::desktop
