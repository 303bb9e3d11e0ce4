#pragma once

#include <string_view>

namespace tavren::desktop::portal {

// A method or header name: one or more token characters of HTTP.
bool is_http_token(std::string_view text);

// A header value may hold a tab and bytes from 0x80 up, but no other control character,
// so nothing can end a header line early or smuggle another one in.
bool is_valid_header_value(std::string_view value);

}  // namespace tavren::desktop::portal
