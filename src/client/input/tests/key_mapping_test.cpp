#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <set>
#include <string>

#include "client/input/key_mapping.hpp"
#include "support/scoped_env.hpp"

namespace tavren::client {
namespace {

// Fails the test when the layout is asked about a key whose code does not depend on it.
bool layout_not_asked() {
  // ADD_FAILURE does not end the test, so the remaining keys of a table are still checked after a
  // wrong call.
  ADD_FAILURE() << "the keyboard layout was asked";
  return false;
}
bool korean_layout() {
  return true;
}
bool other_layout() {
  return false;
}

// An empty scan_code means that the key has a name but nothing is sent for it.
struct KeyCase {
  SDL_Scancode scancode;
  std::string_view code;
  std::optional<uint32_t> scan_code;
};

TEST(KeyMapping, NamedKeysSendTheirSetOneMakeCodes) {
  // Several rows differ only in the 0xE0 prefix, so losing it would press another key: ArrowUp is
  // 0xE048 and Numpad8 0x48, NumLock 0xE045 and Pause 0x45. The function keys are not one run
  // either: F13 to F23 go from 0x64 to 0x6E, but F24 is 0x76 and not 0x6F.
  const KeyCase cases[] = {
      {SDL_SCANCODE_ESCAPE, "Escape", 0x01},
      {SDL_SCANCODE_A, "KeyA", 0x1E},
      {SDL_SCANCODE_M, "KeyM", 0x32},
      {SDL_SCANCODE_0, "Digit0", 0x0B},
      {SDL_SCANCODE_GRAVE, "Backquote", 0x29},
      {SDL_SCANCODE_F10, "F10", 0x44},
      {SDL_SCANCODE_F11, "F11", 0x57},
      {SDL_SCANCODE_F12, "F12", 0x58},
      {SDL_SCANCODE_F13, "F13", 0x64},
      {SDL_SCANCODE_F23, "F23", 0x6E},
      {SDL_SCANCODE_F24, "F24", 0x76},
      {SDL_SCANCODE_UP, "ArrowUp", 0xE048},
      {SDL_SCANCODE_KP_8, "Numpad8", 0x48},
      {SDL_SCANCODE_END, "End", 0xE04F},
      {SDL_SCANCODE_PAUSE, "Pause", 0x45},
      {SDL_SCANCODE_NUMLOCKCLEAR, "NumLock", 0xE045},
      {SDL_SCANCODE_PRINTSCREEN, "PrintScreen", 0xE037},
      {SDL_SCANCODE_KP_ENTER, "NumpadEnter", 0xE01C},
      {SDL_SCANCODE_KP_DIVIDE, "NumpadDivide", 0xE035},
      {SDL_SCANCODE_KP_MULTIPLY, "NumpadMultiply", 0x37},
      {SDL_SCANCODE_APPLICATION, "ContextMenu", 0xE05D},
      {SDL_SCANCODE_LALT, "AltLeft", 0x38},
      {SDL_SCANCODE_RALT, "AltRight", 0xE038},
      {SDL_SCANCODE_RSHIFT, "ShiftRight", 0x36},
      {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash", 0x56},
      {SDL_SCANCODE_INTERNATIONAL1, "IntlRo", 0x73},
      {SDL_SCANCODE_INTERNATIONAL2, "KanaMode", 0x70},
      {SDL_SCANCODE_INTERNATIONAL3, "IntlYen", 0x7D},
      {SDL_SCANCODE_INTERNATIONAL4, "Convert", 0x79},
      {SDL_SCANCODE_INTERNATIONAL5, "NonConvert", 0x7B},
      {SDL_SCANCODE_MUTE, "AudioVolumeMute", 0xE020},
      {SDL_SCANCODE_AUDIOPLAY, "MediaPlayPause", 0xE022},
      {SDL_SCANCODE_AC_BACK, "BrowserBack", 0xE06A},
      {SDL_SCANCODE_CALCULATOR, "LaunchApp2", 0xE021},
      // Named, but without a set-1 code.
      {SDL_SCANCODE_LANG3, "Lang3", std::nullopt},
      {SDL_SCANCODE_LANG5, "Lang5", std::nullopt},
      {SDL_SCANCODE_HELP, "Help", std::nullopt},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.code));
    // The native code 0x99 is a decoy: a key SDL can name must drop it, or it could be sent for
    // keys such as Help that have no code of their own.
    const PhysicalKey key = physical_key_from_sdl(c.scancode, 0x99);
    EXPECT_EQ(key, (PhysicalKey{c.code, std::nullopt}));
    EXPECT_EQ(scan_code_for_key(key, false, &layout_not_asked), c.scan_code);
  }
}

TEST(KeyMapping, LangKeysFollowAKoreanLayout) {
  const PhysicalKey lang1 = physical_key_from_sdl(SDL_SCANCODE_LANG1);
  const PhysicalKey lang2 = physical_key_from_sdl(SDL_SCANCODE_LANG2);
  EXPECT_EQ(scan_code_for_key(lang1, false, &other_layout), 0x72u);
  EXPECT_EQ(scan_code_for_key(lang2, false, &other_layout), 0x71u);
  // A Korean layout gives codes whose low byte has the 0x80 bit set, which the table test below
  // forbids for a row's own code. The swap flag on the second key must make no difference.
  EXPECT_EQ(scan_code_for_key(lang1, false, &korean_layout), 0xE0F2u);
  EXPECT_EQ(scan_code_for_key(lang2, true, &korean_layout), 0xE0F1u);
  // Without a display to ask, the layout is not taken for Korean.
  testing::ScopedEnv env;
  // The call without a layout function asks the real layout, so the display is taken away first;
  // otherwise the result would depend on the machine running the test.
  env.unset("DISPLAY");
  EXPECT_EQ(scan_code_for_key(lang1, false), 0x72u);
}

TEST(KeyMapping, SwapTradesOnlyTheCtrlAndWindowsKeys) {
  struct SwapCase {
    SDL_Scancode scancode;
    uint32_t plain;
    uint32_t swapped;
  };
  // Each side trades within itself: left Ctrl 0x1D with left Windows 0xE05B, right Ctrl 0xE01D
  // with right Windows 0xE05C. Alt, Shift and a letter are there to show that the flag leaves them
  // alone.
  const SwapCase cases[] = {
      {SDL_SCANCODE_LCTRL, 0x1D, 0xE05B},   {SDL_SCANCODE_LGUI, 0xE05B, 0x1D},
      {SDL_SCANCODE_RCTRL, 0xE01D, 0xE05C}, {SDL_SCANCODE_RGUI, 0xE05C, 0xE01D},
      {SDL_SCANCODE_LALT, 0x38, 0x38},      {SDL_SCANCODE_RALT, 0xE038, 0xE038},
      {SDL_SCANCODE_LSHIFT, 0x2A, 0x2A},    {SDL_SCANCODE_D, 0x20, 0x20},
  };
  for (const SwapCase& c : cases) {
    const PhysicalKey key = physical_key_from_sdl(c.scancode);
    SCOPED_TRACE(std::string(key.code));
    EXPECT_EQ(scan_code_for_key(key, false, &layout_not_asked), c.plain);
    EXPECT_EQ(scan_code_for_key(key, true, &layout_not_asked), c.swapped);
  }
}

TEST(KeyMapping, AKeySdlCannotNameSendsTheNativeCodeOrNothing) {
  // SDL_SCANCODE_AUDIOMUTE stands outside the table: AudioVolumeMute is SDL_SCANCODE_MUTE.
  for (const SDL_Scancode scancode :
       {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_AUDIOMUTE, static_cast<SDL_Scancode>(600)}) {
    // With no name to look up, the native code is kept in the key and sent unchanged, prefix
    // included.
    const PhysicalKey with_native = physical_key_from_sdl(scancode, 0xE020);
    EXPECT_EQ(with_native, (PhysicalKey{{}, 0xE020}));
    EXPECT_EQ(scan_code_for_key(with_native, false, &layout_not_asked), 0xE020u);
    // Without a native code the key equals an empty one and gives no scan code, which is not the
    // same as sending code 0.
    const PhysicalKey without = physical_key_from_sdl(scancode);
    EXPECT_EQ(without, PhysicalKey{});
    EXPECT_EQ(scan_code_for_key(without, false, &layout_not_asked), std::nullopt);
  }
  // A name with neither a scan code nor a native code to fall back on also sends nothing.
  EXPECT_EQ(scan_code_for_key(PhysicalKey{"Fn", std::nullopt}, false, &layout_not_asked),
            std::nullopt);
}

TEST(KeyMapping, EveryRowStandsOnceAndRoundTrips) {
  std::set<int32_t> scancodes;
  std::set<std::string_view> codes;
  std::set<uint32_t> scan_codes;
  for (const KeyRow& row : key_rows()) {
    SCOPED_TRACE(std::string(row.code));
    // insert() reports false for a value already in the set, so a second row with the same
    // scancode fails here; the name and the scan code are checked the same way.
    EXPECT_TRUE(scancodes.insert(row.sdl_scancode).second) << "scancode " << row.sdl_scancode;
    EXPECT_TRUE(codes.insert(row.code).second);
    EXPECT_FALSE(row.code.empty());
    // Rows without a scan code, such as Lang3, are left out, as several of them may lack one.
    if (row.scan_code) {
      EXPECT_TRUE(scan_codes.insert(*row.scan_code).second) << "scan code " << *row.scan_code;
      // A make code: one byte, or 0xE0 and one byte, never the break bit.
      const uint32_t prefix = *row.scan_code >> 8;
      // For 0xE048 the prefix is 0xE0 and the low byte 0x48; for 0x1E the prefix is 0. A set 0x80
      // bit would mark a release in set 1.
      EXPECT_TRUE(prefix == 0 || prefix == 0xE0) << *row.scan_code;
      EXPECT_LT(*row.scan_code & 0xFF, 0x80u) << *row.scan_code;
    }
    // Looking the scancode up again must lead back to the same row.
    EXPECT_EQ(physical_key_from_sdl(row.sdl_scancode).code, row.code);
  }
}

TEST(KeyMapping, ShortcutsNeedCtrlAndAltAndIgnoreShiftAndTheWindowsKey) {
  const Modifiers ctrl_alt{.ctrl = true, .alt = true};
  const Modifiers all{.shift = true, .ctrl = true, .alt = true, .logo = true};
  struct ShortcutCase {
    SDL_Scancode scancode;
    Modifiers modifiers;
    std::optional<ShortcutAction> action;
  };
  // Down and Up share the first number and differ in the sign of the second, -10 and 10. The
  // numpad's 2 is not taken for the Down arrow, the Windows key does not replace a missing Alt,
  // and Q gives no action here although the help text lists it.
  const ShortcutCase cases[] = {
      {SDL_SCANCODE_N, ctrl_alt, ShortcutAction{0, 0}},
      {SDL_SCANCODE_H, ctrl_alt, ShortcutAction{1, 0}},
      {SDL_SCANCODE_DOWN, ctrl_alt, ShortcutAction{2, -10}},
      {SDL_SCANCODE_UP, ctrl_alt, ShortcutAction{2, 10}},
      {SDL_SCANCODE_M, ctrl_alt, ShortcutAction{3, 0}},
      {SDL_SCANCODE_END, ctrl_alt, ShortcutAction{4, 0}},
      {SDL_SCANCODE_F, ctrl_alt, ShortcutAction{5, 0}},
      {SDL_SCANCODE_F, {.shift = true, .ctrl = true, .alt = true}, ShortcutAction{5, 0}},
      {SDL_SCANCODE_N, all, ShortcutAction{0, 0}},
      {SDL_SCANCODE_Q, {.shift = true, .ctrl = true, .alt = true}, std::nullopt},
      {SDL_SCANCODE_KP_2, ctrl_alt, std::nullopt},
      {SDL_SCANCODE_N, {.ctrl = true}, std::nullopt},
      {SDL_SCANCODE_N, {.alt = true}, std::nullopt},
      {SDL_SCANCODE_N, {.shift = true, .ctrl = true}, std::nullopt},
      {SDL_SCANCODE_N, {.ctrl = true, .logo = true}, std::nullopt},
      {SDL_SCANCODE_UNKNOWN, all, std::nullopt},
  };
  for (const ShortcutCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.scancode));
    // The native code is passed for each key, so the unknown scancode shows that a native code
    // alone triggers no shortcut, even with every modifier held.
    EXPECT_EQ(shortcut_for_key(physical_key_from_sdl(c.scancode, 0x31), c.modifiers), c.action);
  }
}

TEST(KeyMapping, HelpLinesKeepTheirBlanks) {
  // The lengths are written out beside the texts so that a blank lost from both the help and this
  // table still fails. Double and leading blanks count: the line starting with two blanks is 41
  // long.
  const std::pair<std::string, size_t> expected[] = {
      {"KEYBOARD SHORTCUTS", 18},
      {"F11 FULLSCREEN THIS WINDOW", 26},
      {"CTRL ALT F FULLSCREEN EVERY SCREEN ON ITS OWN DISPLAY", 53},
      {"CTRL ALT SHIFT Q  LEAVE FULLSCREEN  ALL SCREENS", 47},
      {"CTRL ALT N NETWORK STATS", 24},
      {"CTRL ALT UP DOWN  VOLUME", 24},
      {"CTRL ALT M MUTE", 15},
      {"AUDIO MUTES WHEN THIS WINDOW IS NOT FOCUSED", 43},
      {"  MUTE-UNFOCUSED FALSE TO KEEP IT PLAYING", 41},
      {"CTRL ALT END   SEND CTRL ALT DEL", 32},
      {"CTRL ALT H THIS HELP", 20},
  };
  const std::vector<std::string> lines = shortcut_help_lines();
  // A wrong number of lines must stop the test here, since the loop indexes the expected table by
  // the actual lines and could run past its end.
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], expected[i].first);
    EXPECT_EQ(lines[i].size(), expected[i].second) << lines[i];
  }
}

}  // namespace
}  // namespace tavren::client
