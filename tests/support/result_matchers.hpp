#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "platform/error.hpp"

// GoogleTest printing and matchers for Result and Status: a failed expectation shows the
// whole error chain.
namespace tavren {

template <typename T>
void PrintTo(const Result<T>& result, std::ostream* out) {
  if (result.ok()) {
    *out << "ok";
  } else {
    *out << "error: " << result.error().full();
  }
}

}  // namespace tavren

namespace tavren::testing {

// Succeeds on an ok Result or Status.
MATCHER(IsOk, negation ? "is an error" : "is ok") {
  if (arg.ok()) return true;
  *result_listener << "error: " << arg.error().full();
  return false;
}

// Succeeds on an error whose whole chain, joined by ": ", contains `text`.
MATCHER_P(HasError, text,
          std::string(negation ? "is not an error containing " : "is an error containing ") +
              ::testing::PrintToString(std::string(text))) {
  if (arg.ok()) {
    *result_listener << "is ok";
    return false;
  }
  const std::string full = arg.error().full();
  *result_listener << "error: " << full;
  return full.find(std::string(text)) != std::string::npos;
}

// Succeeds on an error that carries a detail of type `Detail` anywhere in its chain.
template <typename Detail>
class HasDetailMatcher {
 public:
  template <typename R>
  bool MatchAndExplain(const R& result, ::testing::MatchResultListener* listener) const {
    if (result.ok()) {
      *listener << "is ok";
      return false;
    }
    *listener << "error: " << result.error().full();
    return result.error().template is<Detail>();
  }
  void DescribeTo(std::ostream* out) const { *out << "is an error carrying the expected detail"; }
  void DescribeNegationTo(std::ostream* out) const {
    *out << "is not an error carrying the expected detail";
  }
};

template <typename Detail>
::testing::PolymorphicMatcher<HasDetailMatcher<Detail>> HasDetail() {
  return ::testing::MakePolymorphicMatcher(HasDetailMatcher<Detail>{});
}

}  // namespace tavren::testing
