#pragma once

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace tavren::testing {

// The whole text matches `pattern` (ECMAScript syntax). GoogleTest's own MatchesRegex takes
// POSIX expressions where the system has them and a small subset without bracket
// expressions on Windows; this one reads the same everywhere.
MATCHER_P(FullyMatches, pattern, "fully matches /" + std::string(pattern) + "/") {
  return std::regex_match(std::string(arg), std::regex(std::string(pattern)));
}

}  // namespace tavren::testing
