/*
 * Checks the text encodings, the hash and the calendar conversion against fixed expected values.
 * Both Base64 forms are tested in three ways: known pairs in both directions, malformed text that
 * must give nullopt, and round trips over many lengths. The refusals matter as much as the pairs,
 * because together they leave one accepted spelling for each tested byte string.
 */
#include <gtest/gtest.h>

#include "platform/base64.hpp"
#include "platform/calendar.hpp"
#include "platform/sha256.hpp"

namespace tavren::platform {
namespace {

// Gives the expected text the vector type the decoders return, so the two compare directly.
std::vector<uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(Base64, EncodesWithPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  // The last row reaches the two symbols that differ between the alphabets: fb ff bf splits into
  // the six-bit groups 62, 63, 62, 63, hence "+/+/" here and "-_-_" in the URL form.
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(std::string_view(plain)), encoded);
    EXPECT_EQ(base64_decode(encoded), bytes_of(plain)) << encoded;
  }
}

TEST(Base64, StrictDecodingRefusesNonCanonicalText) {
  // "Zh==" has the right length but is refused for its spare bits: "Zg==" ends in 100000, whose
  // low four bits are unused and zero, while h is 100001. "Zm9=" fails likewise in its low two
  // bits.
  for (const char* text : {"Zg", "Zg=", "Zm8", "Z", "Zm9vY", "Zg==Zg==", "Z===", "=Zg=", "Zm=8",
                           "Zh==", "Zm9=", "Zm 9v", " Zm9v", "Zm9v\n", "Zm9v-_==", "-_-_",
                           "Zm9v====", "Zm9v=", "*m9v"}) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(Base64Url, NoPaddingAndItsOwnAlphabet) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff\xbf", "-_-_"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64url_encode(std::string_view(plain)), encoded);
    EXPECT_EQ(base64url_decode(encoded), bytes_of(plain)) << encoded;
  }
  // Padding is an error in this form, not an option. "Zh" and "Zm9" leave spare bits set, and a
  // lone "Z" carries six bits, too few for a byte.
  for (const char* text : {"Zg==", "Zm8=", "Z", "Zh", "Zm9", "+/+/", "Zm 9", "Zm9v="}) {
    EXPECT_EQ(base64url_decode(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(Base64, RoundTripsEveryLength) {
  std::vector<uint8_t> data;
  // The data grows by one byte a turn, so lengths 0 to 69 pass through every remainder modulo 3.
  // The cast wraps: n = 7 gives 270, stored as 14.
  for (int n = 0; n < 70; ++n) {
    EXPECT_EQ(base64_decode(base64_encode(data)), data);
    EXPECT_EQ(base64url_decode(base64url_encode(data)), data);
    data.push_back(static_cast<uint8_t>(n * 37 + 11));
  }
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(lower_hex(sha256(std::string_view(""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(lower_hex(sha256(std::string_view("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Calendar, UtcFromUnixSeconds) {
  struct Case {
    int64_t seconds;
    UtcDateTime expected;
  };
  // Times before 1970 must round down, not towards zero: -1 belongs to the previous day, at
  // 23:59:59. The last two rows lie 31622400 seconds apart, which is 366 days, so year 0 exists
  // and is a leap year.
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},          {-1, {1969, 12, 31, 23, 59, 59}},
      {-5, {1969, 12, 31, 23, 59, 55}},    {951782400, {2000, 2, 29, 0, 0, 0}},
      {1735787045, {2025, 1, 2, 3, 4, 5}}, {253402300799, {9999, 12, 31, 23, 59, 59}},
      {-62135596800, {1, 1, 1, 0, 0, 0}},  {-62167219200, {0, 1, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const UtcDateTime t = utc_from_unix_seconds(c.seconds);
    EXPECT_EQ(t.year, c.expected.year) << c.seconds;
    EXPECT_EQ(t.month, c.expected.month) << c.seconds;
    EXPECT_EQ(t.day, c.expected.day) << c.seconds;
    EXPECT_EQ(t.hour, c.expected.hour) << c.seconds;
    EXPECT_EQ(t.minute, c.expected.minute) << c.seconds;
    EXPECT_EQ(t.second, c.expected.second) << c.seconds;
  }
}

}  // namespace
}  // namespace tavren::platform
