#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/tcp.hpp"

// What the loopback listener makes of one browser request, and the page it answers with.
namespace tavren::desktop::signin {

struct CallbackQuery {
  enum class Kind { Code, Cancelled, NotACallback };
  Kind kind = Kind::NotACallback;
  std::string code;  // for Code, as it came

  friend bool operator==(const CallbackQuery&, const CallbackQuery&) = default;
};

// The target's query, split at "&"; nothing is percent-decoded. Only the first "state=",
// "error=" and "code=" parameters count, and the state must match byte for byte before
// anything else is looked at.
CallbackQuery parse_callback(std::string_view target, std::string_view expected_state);

// The target of a request head whose first line is exactly "GET /callback?..."; none for
// any other method, path or an unreadable head. Invalid UTF-8 reads as U+FFFD.
std::optional<std::string> callback_target(std::string_view head);

// One complete HTTP/1.1 answer with a small HTML page; nothing in it is escaped, as every
// title and text is one of our own fixed sentences.
std::string callback_answer(std::string_view status, std::string_view title, std::string_view text);
// Writes the answer in one go; a failed write is of no consequence to the sign-in.
void callback_page(platform::TcpStream& connection, std::string_view status, std::string_view title,
                   std::string_view text);

}  // namespace tavren::desktop::signin
