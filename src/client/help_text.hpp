#pragma once

#include <string_view>

namespace tavren::client {

// The viewer's help text, every line ending in a line feed.
std::string_view help_text();

}  // namespace tavren::client
