#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavren::desktop {

// The one line a later launch sends to the first instance.
struct Wire {
  std::string token;
  std::optional<std::string> open;  // a ticket path or link; none only brings the window forward

  friend bool operator==(const Wire&, const Wire&) = default;
};

// {"token":"..","open":".."|null} and a line feed.
std::string encode_wire(const Wire& wire);

// `token` required, `open` absent or null meaning none, each key at most once, other keys
// ignored, white space after the object allowed; nothing for anything else.
std::optional<Wire> parse_wire(std::string_view text);

// Whether two tokens are equal, in a time that does not depend on where they differ.
bool tokens_match(std::string_view offered, std::string_view own);

}  // namespace tavren::desktop
