/*
 * Returns the quoted text by letting the protocol's diagnostic helper append it to an empty
 * string.
 */
#include "client/quoting.hpp"

#include "protocol/diagnostic.hpp"

namespace tavren::client {

std::string quote_text(std::string_view text) {
  std::string out;
  protocol::append_quoted(out, text);
  return out;
}

}  // namespace tavren::client
