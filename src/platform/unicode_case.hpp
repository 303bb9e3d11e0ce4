#pragma once

#include <string>
#include <string_view>

namespace tavren::platform {

// The full Unicode lower-case mapping of UTF-8 text (one character may become several, and
// a final sigma is written as such); invalid sequences become U+FFFD first.
std::string unicode_lower(std::string_view text);

}  // namespace tavren::platform
