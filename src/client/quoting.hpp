#pragma once

#include <string>
#include <string_view>

namespace tavren::client {

// A user's text inside a message: in double quotes, with quotes, backslashes and control
// characters escaped, so that nothing typed can break the line it is shown on.
std::string quote_text(std::string_view text);

}  // namespace tavren::client
