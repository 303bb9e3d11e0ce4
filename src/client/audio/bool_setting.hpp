#pragma once

#include <optional>
#include <string_view>

namespace tavren::client {

// "1", "true", "yes", "on" and "0", "false", "no", "off", trimmed and in any ASCII case;
// nothing for any other text, the empty one included.
std::optional<bool> parse_bool_setting(std::string_view text);

}  // namespace tavren::client
