#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tavren::desktop::portal {

// The URL standard's host parser. A special scheme's host (http, https, ...) is a domain
// in its lower-case ASCII form, a dotted IPv4 address or a bracketed IPv6 address; any
// other scheme's host is kept opaque. The input is still percent-encoded. Fails with the
// parser's short reason: "empty host", "invalid IPv4 address", "invalid IPv6 address",
// "invalid domain character" or "invalid international domain name".
Result<std::string> parse_url_host(std::string_view input, bool special);

// A domain's ASCII form by UTS #46 as the URL standard applies it: non-transitional,
// with the bidi and joiner checks, but neither hyphen nor DNS length checks.
Result<std::string> domain_to_ascii(std::string_view utf8_domain);

}  // namespace tavren::desktop::portal
