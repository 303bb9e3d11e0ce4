/*
 * Trims and lowercases a setting's text and compares it as a whole word, so " ON " gives true and
 * "2" gives nothing.
 */
#include "client/audio/bool_setting.hpp"

#include <string>

#include "platform/text.hpp"

namespace tavren::client {

std::optional<bool> parse_bool_setting(std::string_view text) {
  const std::string word = platform::ascii_lower(platform::trim_unicode_space(text));
  if (word == "1" || word == "true" || word == "yes" || word == "on") return true;
  if (word == "0" || word == "false" || word == "no" || word == "off") return false;
  return std::nullopt;
}

}  // namespace tavren::client
