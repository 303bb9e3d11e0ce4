#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavren::desktop::portal {

// Any answer the portal gave: the transport never judges the status.
struct HttpAnswer {
  std::uint16_t status = 0;
  std::string body;           // UTF-8, bad sequences replaced by U+FFFD
  bool body_was_utf8 = true;  // false when anything in `body` was replaced
};

// "The portal's answer could not be read: {reason}", for a body that did not arrive whole
// and for one that is not the document expected.
inline std::string unreadable_answer_text(std::string_view reason) {
  return "The portal's answer could not be read: " + std::string(reason);
}

}  // namespace tavren::desktop::portal
