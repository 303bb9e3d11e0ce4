#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tavren::desktop::portal {

// What the URL standard's basic parser makes of an absolute URL, as far as an address
// needs it: the scheme and the authority. Path, query and fragment are passed over.
struct WebUrl {
  std::string scheme;  // lower case
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialised; none when the URL has no authority
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
};

// Fails with the parser's short reason ("relative URL without a base", "empty host",
// "invalid port number", the host parser's reasons).
Result<WebUrl> parse_web_url(std::string_view input);

}  // namespace tavren::desktop::portal
