/*
 * Packs a PortalError into the general Error and gets it back out. Errors are made with the detail
 * and the user's sentence together, so the two agree, and portal_error_of works on errors from
 * elsewhere too.
 */
#include "desktop/portal/portal_types.hpp"

#include <utility>

namespace tavren::desktop::portal {

std::string sign_in_ended_error(const PortalError& error) {
  if (error.kind == PortalError::Kind::SignedOut) return "Your sign-in has ended. Sign in again.";
  return error.message;
}

Error portal_error(PortalError error) {
  std::string text = sign_in_ended_error(error);
  return Error::with(std::move(error), std::move(text));
}

Error signed_out_error() {
  return portal_error(PortalError{PortalError::Kind::SignedOut, {}});
}

Error portal_message_error(std::string sentence) {
  return portal_error(PortalError{PortalError::Kind::Message, std::move(sentence)});
}

Error portal_message_error(Error cause) {
  // Has to be read before `cause` is moved from below. The same sentence becomes both the detail's
  // message and the new wording.
  std::string sentence = cause.full();
  PortalError detail{PortalError::Kind::Message, sentence};
  return std::move(cause).reword_with(std::move(detail), std::move(sentence));
}

PortalError portal_error_of(const Error& error) {
  if (const auto* detail = error.find<PortalError>()) return *detail;
  return PortalError{PortalError::Kind::Message, error.full()};
}

}  // namespace tavren::desktop::portal
