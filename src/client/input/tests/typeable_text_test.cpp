/*
 * Checks which clipboard texts are accepted for typing, what is left of them, and the reason given
 * for a refusal. One table runs through check_typeable_text, covering trailing breaks, control
 * characters, the 256 character limit and malformed UTF-8. Separate tests fix the refusal
 * sentences and the character count on which the limit rests.
 */
#include "client/input/typeable_text.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace tavren::client {
namespace {

using Kind = TypeTextError::Kind;

// Repeats a whole piece, so a character of several bytes is never split.
std::string repeated(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i)
    text += piece;
  return text;
}

// The expected variant is compared by alternative and by value, so a refusal must match in its
// character count too.
struct TypeableCase {
  std::string name;
  std::string text;
  std::variant<std::string, TypeTextError> expected;
};
void PrintTo(const TypeableCase& c, std::ostream* os) {
  *os << c.name;
}

class TypeableText : public ::testing::TestWithParam<TypeableCase> {};

TEST_P(TypeableText, AcceptsOneShortLineOnly) {
  EXPECT_EQ(check_typeable_text(GetParam().text), GetParam().expected);
}

const std::string k256 = repeated("a", 256);
// 150 + 1 + 149 makes 300 characters, so this text breaks the length rule and the control rule at
// once and shows which is tested first.
const std::string k300WithTab = repeated("a", 150) + "\t" + repeated("b", 149);

// The case name becomes part of the test's name, so it must be unique and made of ASCII letters,
// digits or underscores. The Nul case passes its length of 3 because a plain literal would end at
// the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Table, TypeableText,
    ::testing::Values(
        TypeableCase{"Plain", "ls -l", std::string("ls -l")},
        TypeableCase{"CrLfAtTheEnd", "ls -l\r\n", std::string("ls -l")},
        TypeableCase{"BreaksInAnyOrder", "x\n\r\n\r\r", std::string("x")},
        TypeableCase{"LeadingBreakStays", "\nx", TypeTextError{Kind::ControlCharacter}},
        TypeableCase{"Nothing", "", TypeTextError{Kind::Empty}},
        TypeableCase{"OnlyBreaks", "\r\n\n\r", TypeTextError{Kind::Empty}},
        TypeableCase{"BlanksAreText", "  ", std::string("  ")},
        TypeableCase{"BreakInside", "a\r\nb", TypeTextError{Kind::ControlCharacter}},
        // The control test comes before the length test.
        TypeableCase{"TabInALongText", k300WithTab, TypeTextError{Kind::ControlCharacter}},
        TypeableCase{"Nul", std::string("a\0b", 3), TypeTextError{Kind::ControlCharacter}},
        TypeableCase{"Delete", "a\x7F", TypeTextError{Kind::ControlCharacter}},
        TypeableCase{"NextLine", "a\u0085b", TypeTextError{Kind::ControlCharacter}},
        TypeableCase{"LastC1", "a\u009F", TypeTextError{Kind::ControlCharacter}},
        TypeableCase{"NoBreakSpace", "a\u00A0b", std::string("a\u00A0b")},
        TypeableCase{"AtTheLimit", k256, k256},
        TypeableCase{"AtTheLimitWithBreak", k256 + "\r\n", k256},
        TypeableCase{"OneOver", k256 + "a", TypeTextError{Kind::TooLong, 257}},
        // Characters, not bytes or UTF-16 units: 256 astral characters are 1024 bytes.
        TypeableCase{"AstralAtTheLimit", repeated("\U0001F600", 256), repeated("\U0001F600", 256)},
        TypeableCase{"AstralOneOver", repeated("\U0001F600", 257),
                     TypeTextError{Kind::TooLong, 257}},
        // A byte that starts no character is one character and never a control.
        TypeableCase{"InvalidBytes", "a\xFF\xC3", std::string("a\xFF\xC3")},
        TypeableCase{"InvalidBytesCounted", repeated("\xFF", 257),
                     TypeTextError{Kind::TooLong, 257}}),
    [](const auto& info) { return info.param.name; });

TEST(TypeTextError, SaysWhyInTheLogsWords) {
  EXPECT_EQ(TypeTextError{Kind::Empty}.sentence(), "the clipboard has no text to type");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((TypeTextError{Kind::TooLong, 257}.sentence()),
            "the clipboard holds 257 characters; at most 256 can be typed");
  EXPECT_EQ(TypeTextError{Kind::ControlCharacter}.sentence(),
            "the clipboard holds a line break, a tab or another control character, which would "
            "submit or leave the field half way; only a single line can be typed");
}

TEST(UnicodeCharCount, CountsScalarValues) {
  EXPECT_EQ(unicode_char_count(""), 0u);
  EXPECT_EQ(unicode_char_count("abc"), 3u);
  // One, two, three and four byte sequences: ten bytes, four characters.
  EXPECT_EQ(unicode_char_count("a\u00E9\u20AC\U0001F600"), 4u);
  // A truncated sequence and a lone continuation byte: one character a byte.
  EXPECT_EQ(unicode_char_count("\xE2\x82"), 2u);
  EXPECT_EQ(unicode_char_count("\x80x"), 2u);
}

}  // namespace
}  // namespace tavren::client
