/*
 * Turns an exception that nobody caught into text for the user.
 */
#include "client/session/unexpected_end.hpp"

namespace tavren::client {

std::string unexpected_end_sentence(std::string_view what) {
  return "the session stopped on an unexpected error: " + std::string(what);
}

std::string escaped_text(const std::exception_ptr& escaped) {
  // Rethrowing a null pointer is undefined behaviour, so it is answered before the try.
  if (!escaped) return std::string(kUnknownException);
  try {
    std::rethrow_exception(escaped);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(kUnknownException);
  }
}

}  // namespace tavren::client
