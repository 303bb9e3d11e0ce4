#include "client/window/system/clipboard_read_limit.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace tavren::client {
namespace {

struct ClipCase {
  std::string name;
  std::string text;
  size_t max_units;
  std::string kept;
};
void PrintTo(const ClipCase& c, std::ostream* os) {
  *os << c.name;
}

class ClipToUtf16Units : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipToUtf16Units, KeepsWholeCharactersWithinTheUnits) {
  EXPECT_EQ(clip_to_utf16_units(GetParam().text, GetParam().max_units), GetParam().kept);
}

const std::string kSmile = "\U0001F600";  // two UTF-16 units, four bytes
const std::string kEuro = "\u20AC";       // one unit, three bytes

INSTANTIATE_TEST_SUITE_P(
    Table, ClipToUtf16Units,
    ::testing::Values(ClipCase{"Short", "abc", 5, "abc"}, ClipCase{"Exact", "abc", 3, "abc"},
                      ClipCase{"Over", "abcd", 3, "abc"}, ClipCase{"Empty", "", 3, ""},
                      ClipCase{"NoUnits", "abc", 0, ""},
                      ClipCase{"ThreeByteUnits", kEuro + kEuro + kEuro, 2, kEuro + kEuro},
                      // A surrogate pair is never split: it fits whole or not at all.
                      ClipCase{"PairFits", "a" + kSmile + "b", 3, "a" + kSmile},
                      ClipCase{"PairDoesNotFit", "ab" + kSmile, 3, "ab"},
                      // A byte that starts no character is one unit, as its U+FFFD.
                      ClipCase{"InvalidByte", "\xFF\xFF\xFF", 2, "\xFF\xFF"},
                      ClipCase{"CutSequence", "a\xE2\x82", 2, "a\xE2"}),
    [](const auto& info) { return info.param.name; });

struct RepairCase {
  std::string name;
  std::string bytes;
  std::string text;
};
void PrintTo(const RepairCase& c, std::ostream* os) {
  *os << c.name;
}

class RepairedClipboardText : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairedClipboardText, IsValidUtf8WithOneReplacementPerBrokenSequence) {
  EXPECT_EQ(repaired_clipboard_text(GetParam().bytes), GetParam().text);
}

const std::string kReplacement = "\uFFFD";

INSTANTIATE_TEST_SUITE_P(
    Table, RepairedClipboardText,
    ::testing::Values(
        RepairCase{"ValidTextAsItIs", "a\r\n" + kEuro + kSmile, "a\r\n" + kEuro + kSmile},
        RepairCase{"StrayBytes", "x\xFF\xFEy", "x" + kReplacement + kReplacement + "y"},
        RepairCase{"LoneContinuation", "\x80z", kReplacement + "z"},
        // A surrogate encoded as if it were a character; the byte after a high one is read on
        // its own.
        RepairCase{"HighSurrogateThenLetter", "\xED\xA0\x80Z", kReplacement + "Z"},
        RepairCase{"LowSurrogate", "x\xED\xBF\xBF", "x" + kReplacement},
        RepairCase{"SurrogatePair", "\xED\xA0\xBD\xED\xB8\x80", kReplacement + kReplacement},
        RepairCase{"Overlong", "\xC0\xAF", kReplacement},
        RepairCase{"CutAtTheEnd", "ok\xE2\x82", "ok" + kReplacement},
        RepairCase{"BeyondUnicode", "\xF4\x90\x80\x80", kReplacement}),
    [](const auto& info) { return info.param.name; });

TEST(ClipboardReadCap, ARepairedReadStaysWithinTheCapCountingEachReplacementOnce) {
  // Each broken two-byte sequence is one unit once repaired: the cap holds all of them.
  std::string cut;
  for (size_t i = 0; i < kClipboardReadUnits; ++i)
    cut += "\xE2\x82";
  const std::string text = repaired_clipboard_text(cut + "\xE2\x82");
  EXPECT_EQ(text.size(), 3 * kClipboardReadUnits);
  EXPECT_EQ(text.substr(text.size() - 3), kReplacement);
}

TEST(ClipboardReadCap, ACapSizedReadStopsAtTheCap) {
  // One unit over the cap, with a pair straddling it: cut before the pair.
  const std::string over = std::string(kClipboardReadUnits - 1, 'x') + kSmile;
  EXPECT_EQ(clip_to_utf16_units(over, kClipboardReadUnits).size(), kClipboardReadUnits - 1);
  const std::string wide = std::string(kClipboardReadUnits + 10, 'y');
  EXPECT_EQ(clip_to_utf16_units(wide, kClipboardReadUnits).size(), kClipboardReadUnits);
  // The bytes a read looks at hold the whole cap even in three-byte characters, and a
  // character cut at their end is not taken.
  std::string euros;
  for (size_t i = 0; i <= kClipboardReadBytes / 3; ++i)
    euros += kEuro;
  const std::string_view seen(euros.data(), kClipboardReadBytes);
  EXPECT_EQ(clip_to_utf16_units(seen, kClipboardReadUnits),
            clip_to_utf16_units(euros, kClipboardReadUnits));
  EXPECT_EQ(clip_to_utf16_units(seen, kClipboardReadUnits).size(), 3 * kClipboardReadUnits);
}

}  // namespace
}  // namespace tavren::client
