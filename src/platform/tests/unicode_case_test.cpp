#include "platform/unicode_case.hpp"

#include <gtest/gtest.h>

namespace tavren::platform {
namespace {

TEST(UnicodeLower, FullMapping) {
  EXPECT_EQ(unicode_lower("/Opt/TAVREN/Tavren"), "/opt/tavren/tavren");
  // Beyond ASCII, one character may become two, and a final sigma is written as such.
  EXPECT_EQ(unicode_lower("\xC3\x84RGER"), "\xC3\xA4rger");
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(unicode_lower("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");
  // Invalid bytes become U+FFFD first.
  EXPECT_EQ(unicode_lower("A\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tavren::platform
