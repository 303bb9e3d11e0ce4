/*
 * Turns one browser request into a verdict and builds the page sent back. A request head goes
 * through callback_target, which gives the target of a GET for the callback path. parse_callback
 * then weighs that target against the expected state and yields a code, a cancel or neither. Both
 * use the same path check, and what they return is copied into strings, because the views used
 * while parsing point into text they do not own.
 */
#include "desktop/signin/callback_request.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "platform/text.hpp"

namespace tavren::desktop::signin {
namespace {

// The question mark is part of the prefix, so "/callback" without a query and "/callbacks?x" both
// fail the path check.
constexpr std::string_view kCallbackPrefix = "/callback?";

bool is_callback_path(std::string_view target) {
  return target.size() >= 10 && target.starts_with(kCallbackPrefix);
}

// Gives at least one element: an empty query yields one empty parameter, and "a=1&&b=2" yields
// three. No key matches the empty ones.
std::vector<std::string_view> split_query(std::string_view query) {
  std::vector<std::string_view> parameters;
  for (;;) {
    const std::size_t amp = query.find('&');
    parameters.push_back(query.substr(0, amp));
    if (amp == std::string_view::npos) return parameters;
    query.remove_prefix(amp + 1);
  }
}

// The value of the first parameter that begins `key=`.
std::optional<std::string_view> first_value(const std::vector<std::string_view>& parameters,
                                            std::string_view key) {
  for (std::string_view parameter : parameters) {
    // The size test comes first because it keeps the index in range. For "state", "state=" gives
    // an empty value, while "state" alone and "states=1" do not match.
    if (parameter.size() > key.size() && parameter.starts_with(key) &&
        parameter[key.size()] == '=') {
      return parameter.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

bool is_hex_text(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

}  // namespace

CallbackQuery parse_callback(std::string_view target, std::string_view expected_state) {
  if (!is_callback_path(target)) return {};
  const auto parameters = split_query(target.substr(kCallbackPrefix.size()));
  const auto state = first_value(parameters, "state");
  if (!state || *state != expected_state) return {};
  // An absent parameter compares unequal to the text, so a missing error falls through to the
  // code.
  if (first_value(parameters, "error") == "access_denied") {
    return {CallbackQuery::Kind::Cancelled, {}};
  }
  const auto code = first_value(parameters, "code");
  if (!code || !is_hex_text(*code)) return {};
  return {CallbackQuery::Kind::Code, std::string(*code)};
}

std::optional<std::string> callback_target(std::string_view head) {
  const std::string text = platform::utf8_lossy(head);
  // Without a newline find gives npos, and the whole text is the line.
  std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.substr(0, space) != "GET") return std::nullopt;
  std::string_view target = line.substr(space + 1);
  target = target.substr(0, target.find(' '));
  if (!is_callback_path(target)) return std::nullopt;
  return std::string(target);
}

std::string callback_answer(std::string_view status, std::string_view title,
                            std::string_view text) {
  // The body is built first because Content-Length needs its size in bytes.
  const std::string body = fmt::format(
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"/><title>{0}</title></head>"
      "<body style=\"font-family:system-ui,sans-serif;margin:4rem auto;max-width:32rem;"
      "color:#1d2433\"><h1 style=\"font-size:1.4rem\">{0}</h1><p>{1}</p></body></html>",
      title, text);
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
      "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}",
      status, body.size(), body);
}

void callback_page(platform::TcpStream& connection, std::string_view status, std::string_view title,
                   std::string_view text) {
  (void)connection.write_all(callback_answer(status, title, text));
}

}  // namespace tavren::desktop::signin
