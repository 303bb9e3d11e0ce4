/*
 * Translates between SDL scancodes, W3C key codes and set-1 make codes, with one constant table
 * behind every direction. A key event first becomes a PhysicalKey, either from SDL or from a
 * hook's make code. That value is then matched against the viewer's shortcuts or turned into the
 * code for the host, where the Korean layout and the Ctrl/Windows swap come in. A key the table
 * cannot name travels with an empty code and its native number instead. The tables are never
 * modified, so the lookups share no changing state.
 */
#include "client/input/key_mapping.hpp"

#include <SDL_scancode.h>

#include <algorithm>
#include <array>

#include "platform/keyboard_layout.hpp"

namespace tavren::client {
namespace {

// The cast keeps the SDL enum out of KeyRow, so the header can declare the row without including
// SDL.
constexpr KeyRow key_row(SDL_Scancode scancode, std::string_view code, uint32_t scan_code) {
  return {static_cast<int32_t>(scancode), code, scan_code};
}
// A key with a W3C name but no set-1 code: it reaches the viewer and sends nothing.
constexpr KeyRow key_row(SDL_Scancode scancode, std::string_view code) {
  return {static_cast<int32_t>(scancode), code, std::nullopt};
}

// The set-1 make codes are those Windows reports, which the host expects.
//
// What SDL cannot name on X11: a key whose X keycode SDL has no mapping for arrives as
// SDL_SCANCODE_UNKNOWN, and SDL puts no native code in the event, so on this machine such a key
// sends nothing. The Windows build fills `native_scan_code` from the key message. Left out on
// purpose, as each W3C code names one key: NONUSHASH (Backslash wherever it exists), AUDIOMUTE and
// KP_EQUALSAS400 (second SDL names of AudioVolumeMute and NumpadEqual), APP1 and APP2 (LaunchApp1
// and LaunchApp2 are COMPUTER and CALCULATOR); those come unnamed and keep their native code.
constexpr std::array kKeys{
    key_row(SDL_SCANCODE_A, "KeyA", 0x1E),
    key_row(SDL_SCANCODE_B, "KeyB", 0x30),
    key_row(SDL_SCANCODE_C, "KeyC", 0x2E),
    key_row(SDL_SCANCODE_D, "KeyD", 0x20),
    key_row(SDL_SCANCODE_E, "KeyE", 0x12),
    key_row(SDL_SCANCODE_F, "KeyF", 0x21),
    key_row(SDL_SCANCODE_G, "KeyG", 0x22),
    key_row(SDL_SCANCODE_H, "KeyH", 0x23),
    key_row(SDL_SCANCODE_I, "KeyI", 0x17),
    key_row(SDL_SCANCODE_J, "KeyJ", 0x24),
    key_row(SDL_SCANCODE_K, "KeyK", 0x25),
    key_row(SDL_SCANCODE_L, "KeyL", 0x26),
    key_row(SDL_SCANCODE_M, "KeyM", 0x32),
    key_row(SDL_SCANCODE_N, "KeyN", 0x31),
    key_row(SDL_SCANCODE_O, "KeyO", 0x18),
    key_row(SDL_SCANCODE_P, "KeyP", 0x19),
    key_row(SDL_SCANCODE_Q, "KeyQ", 0x10),
    key_row(SDL_SCANCODE_R, "KeyR", 0x13),
    key_row(SDL_SCANCODE_S, "KeyS", 0x1F),
    key_row(SDL_SCANCODE_T, "KeyT", 0x14),
    key_row(SDL_SCANCODE_U, "KeyU", 0x16),
    key_row(SDL_SCANCODE_V, "KeyV", 0x2F),
    key_row(SDL_SCANCODE_W, "KeyW", 0x11),
    key_row(SDL_SCANCODE_X, "KeyX", 0x2D),
    key_row(SDL_SCANCODE_Y, "KeyY", 0x15),
    key_row(SDL_SCANCODE_Z, "KeyZ", 0x2C),
    key_row(SDL_SCANCODE_1, "Digit1", 0x02),
    key_row(SDL_SCANCODE_2, "Digit2", 0x03),
    key_row(SDL_SCANCODE_3, "Digit3", 0x04),
    key_row(SDL_SCANCODE_4, "Digit4", 0x05),
    key_row(SDL_SCANCODE_5, "Digit5", 0x06),
    key_row(SDL_SCANCODE_6, "Digit6", 0x07),
    key_row(SDL_SCANCODE_7, "Digit7", 0x08),
    key_row(SDL_SCANCODE_8, "Digit8", 0x09),
    key_row(SDL_SCANCODE_9, "Digit9", 0x0A),
    key_row(SDL_SCANCODE_0, "Digit0", 0x0B),
    key_row(SDL_SCANCODE_RETURN, "Enter", 0x1C),
    key_row(SDL_SCANCODE_ESCAPE, "Escape", 0x01),
    key_row(SDL_SCANCODE_BACKSPACE, "Backspace", 0x0E),
    key_row(SDL_SCANCODE_TAB, "Tab", 0x0F),
    key_row(SDL_SCANCODE_SPACE, "Space", 0x39),
    key_row(SDL_SCANCODE_MINUS, "Minus", 0x0C),
    key_row(SDL_SCANCODE_EQUALS, "Equal", 0x0D),
    key_row(SDL_SCANCODE_LEFTBRACKET, "BracketLeft", 0x1A),
    key_row(SDL_SCANCODE_RIGHTBRACKET, "BracketRight", 0x1B),
    key_row(SDL_SCANCODE_BACKSLASH, "Backslash", 0x2B),
    key_row(SDL_SCANCODE_SEMICOLON, "Semicolon", 0x27),
    key_row(SDL_SCANCODE_APOSTROPHE, "Quote", 0x28),
    key_row(SDL_SCANCODE_GRAVE, "Backquote", 0x29),
    key_row(SDL_SCANCODE_COMMA, "Comma", 0x33),
    key_row(SDL_SCANCODE_PERIOD, "Period", 0x34),
    key_row(SDL_SCANCODE_SLASH, "Slash", 0x35),
    key_row(SDL_SCANCODE_CAPSLOCK, "CapsLock", 0x3A),
    key_row(SDL_SCANCODE_F1, "F1", 0x3B),
    key_row(SDL_SCANCODE_F2, "F2", 0x3C),
    key_row(SDL_SCANCODE_F3, "F3", 0x3D),
    key_row(SDL_SCANCODE_F4, "F4", 0x3E),
    key_row(SDL_SCANCODE_F5, "F5", 0x3F),
    key_row(SDL_SCANCODE_F6, "F6", 0x40),
    key_row(SDL_SCANCODE_F7, "F7", 0x41),
    key_row(SDL_SCANCODE_F8, "F8", 0x42),
    key_row(SDL_SCANCODE_F9, "F9", 0x43),
    key_row(SDL_SCANCODE_F10, "F10", 0x44),
    key_row(SDL_SCANCODE_F11, "F11", 0x57),
    key_row(SDL_SCANCODE_F12, "F12", 0x58),
    key_row(SDL_SCANCODE_PRINTSCREEN, "PrintScreen", 0xE037),
    key_row(SDL_SCANCODE_SCROLLLOCK, "ScrollLock", 0x46),
    // The make code without Ctrl; Windows does not report the E1 sequence.
    key_row(SDL_SCANCODE_PAUSE, "Pause", 0x45),
    key_row(SDL_SCANCODE_INSERT, "Insert", 0xE052),
    key_row(SDL_SCANCODE_HOME, "Home", 0xE047),
    key_row(SDL_SCANCODE_PAGEUP, "PageUp", 0xE049),
    key_row(SDL_SCANCODE_DELETE, "Delete", 0xE053),
    key_row(SDL_SCANCODE_END, "End", 0xE04F),
    key_row(SDL_SCANCODE_PAGEDOWN, "PageDown", 0xE051),
    key_row(SDL_SCANCODE_RIGHT, "ArrowRight", 0xE04D),
    key_row(SDL_SCANCODE_LEFT, "ArrowLeft", 0xE04B),
    key_row(SDL_SCANCODE_DOWN, "ArrowDown", 0xE050),
    key_row(SDL_SCANCODE_UP, "ArrowUp", 0xE048),
    key_row(SDL_SCANCODE_NUMLOCKCLEAR, "NumLock", 0xE045),
    key_row(SDL_SCANCODE_KP_DIVIDE, "NumpadDivide", 0xE035),
    key_row(SDL_SCANCODE_KP_MULTIPLY, "NumpadMultiply", 0x37),
    key_row(SDL_SCANCODE_KP_MINUS, "NumpadSubtract", 0x4A),
    key_row(SDL_SCANCODE_KP_PLUS, "NumpadAdd", 0x4E),
    key_row(SDL_SCANCODE_KP_ENTER, "NumpadEnter", 0xE01C),
    key_row(SDL_SCANCODE_KP_1, "Numpad1", 0x4F),
    key_row(SDL_SCANCODE_KP_2, "Numpad2", 0x50),
    key_row(SDL_SCANCODE_KP_3, "Numpad3", 0x51),
    key_row(SDL_SCANCODE_KP_4, "Numpad4", 0x4B),
    key_row(SDL_SCANCODE_KP_5, "Numpad5", 0x4C),
    key_row(SDL_SCANCODE_KP_6, "Numpad6", 0x4D),
    key_row(SDL_SCANCODE_KP_7, "Numpad7", 0x47),
    key_row(SDL_SCANCODE_KP_8, "Numpad8", 0x48),
    key_row(SDL_SCANCODE_KP_9, "Numpad9", 0x49),
    key_row(SDL_SCANCODE_KP_0, "Numpad0", 0x52),
    key_row(SDL_SCANCODE_KP_PERIOD, "NumpadDecimal", 0x53),
    key_row(SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash", 0x56),
    key_row(SDL_SCANCODE_APPLICATION, "ContextMenu", 0xE05D),
    key_row(SDL_SCANCODE_POWER, "Power", 0xE05E),
    key_row(SDL_SCANCODE_KP_EQUALS, "NumpadEqual", 0x59),
    key_row(SDL_SCANCODE_F13, "F13", 0x64),
    key_row(SDL_SCANCODE_F14, "F14", 0x65),
    key_row(SDL_SCANCODE_F15, "F15", 0x66),
    key_row(SDL_SCANCODE_F16, "F16", 0x67),
    key_row(SDL_SCANCODE_F17, "F17", 0x68),
    key_row(SDL_SCANCODE_F18, "F18", 0x69),
    key_row(SDL_SCANCODE_F19, "F19", 0x6A),
    key_row(SDL_SCANCODE_F20, "F20", 0x6B),
    key_row(SDL_SCANCODE_F21, "F21", 0x6C),
    key_row(SDL_SCANCODE_F22, "F22", 0x6D),
    key_row(SDL_SCANCODE_F23, "F23", 0x6E),
    key_row(SDL_SCANCODE_F24, "F24", 0x76),
    key_row(SDL_SCANCODE_EXECUTE, "Open"),
    key_row(SDL_SCANCODE_HELP, "Help"),
    key_row(SDL_SCANCODE_SELECT, "Select"),
    key_row(SDL_SCANCODE_AGAIN, "Again"),
    key_row(SDL_SCANCODE_UNDO, "Undo"),
    key_row(SDL_SCANCODE_CUT, "Cut"),
    key_row(SDL_SCANCODE_COPY, "Copy"),
    key_row(SDL_SCANCODE_PASTE, "Paste"),
    key_row(SDL_SCANCODE_FIND, "Find"),
    key_row(SDL_SCANCODE_MUTE, "AudioVolumeMute", 0xE020),
    key_row(SDL_SCANCODE_VOLUMEUP, "AudioVolumeUp", 0xE030),
    key_row(SDL_SCANCODE_VOLUMEDOWN, "AudioVolumeDown", 0xE02E),
    key_row(SDL_SCANCODE_KP_COMMA, "NumpadComma", 0x7E),
    key_row(SDL_SCANCODE_INTERNATIONAL1, "IntlRo", 0x73),
    key_row(SDL_SCANCODE_INTERNATIONAL2, "KanaMode", 0x70),
    key_row(SDL_SCANCODE_INTERNATIONAL3, "IntlYen", 0x7D),
    key_row(SDL_SCANCODE_INTERNATIONAL4, "Convert", 0x79),
    key_row(SDL_SCANCODE_INTERNATIONAL5, "NonConvert", 0x7B),
    // Under a Korean layout these two are 0xE0F2 and 0xE0F1 (korean_scan_code).
    key_row(SDL_SCANCODE_LANG1, "Lang1", 0x72),
    key_row(SDL_SCANCODE_LANG2, "Lang2", 0x71),
    key_row(SDL_SCANCODE_LANG3, "Lang3"),
    key_row(SDL_SCANCODE_LANG4, "Lang4"),
    key_row(SDL_SCANCODE_LANG5, "Lang5"),
    key_row(SDL_SCANCODE_KP_LEFTPAREN, "NumpadParenLeft"),
    key_row(SDL_SCANCODE_KP_RIGHTPAREN, "NumpadParenRight"),
    key_row(SDL_SCANCODE_KP_BACKSPACE, "NumpadBackspace"),
    key_row(SDL_SCANCODE_KP_HASH, "NumpadHash"),
    key_row(SDL_SCANCODE_KP_MEMSTORE, "NumpadMemoryStore"),
    key_row(SDL_SCANCODE_KP_MEMRECALL, "NumpadMemoryRecall"),
    key_row(SDL_SCANCODE_KP_MEMCLEAR, "NumpadMemoryClear"),
    key_row(SDL_SCANCODE_KP_MEMADD, "NumpadMemoryAdd"),
    key_row(SDL_SCANCODE_KP_MEMSUBTRACT, "NumpadMemorySubtract"),
    key_row(SDL_SCANCODE_KP_CLEAR, "NumpadClear"),
    key_row(SDL_SCANCODE_KP_CLEARENTRY, "NumpadClearEntry"),
    key_row(SDL_SCANCODE_LCTRL, "ControlLeft", 0x1D),
    key_row(SDL_SCANCODE_LSHIFT, "ShiftLeft", 0x2A),
    key_row(SDL_SCANCODE_LALT, "AltLeft", 0x38),
    key_row(SDL_SCANCODE_LGUI, "MetaLeft", 0xE05B),
    key_row(SDL_SCANCODE_RCTRL, "ControlRight", 0xE01D),
    key_row(SDL_SCANCODE_RSHIFT, "ShiftRight", 0x36),
    key_row(SDL_SCANCODE_RALT, "AltRight", 0xE038),
    key_row(SDL_SCANCODE_RGUI, "MetaRight", 0xE05C),
    key_row(SDL_SCANCODE_AUDIONEXT, "MediaTrackNext", 0xE019),
    key_row(SDL_SCANCODE_AUDIOPREV, "MediaTrackPrevious", 0xE010),
    key_row(SDL_SCANCODE_AUDIOSTOP, "MediaStop", 0xE024),
    key_row(SDL_SCANCODE_AUDIOPLAY, "MediaPlayPause", 0xE022),
    key_row(SDL_SCANCODE_MEDIASELECT, "MediaSelect", 0xE06D),
    key_row(SDL_SCANCODE_MAIL, "LaunchMail", 0xE06C),
    key_row(SDL_SCANCODE_CALCULATOR, "LaunchApp2", 0xE021),
    key_row(SDL_SCANCODE_COMPUTER, "LaunchApp1", 0xE06B),
    key_row(SDL_SCANCODE_AC_SEARCH, "BrowserSearch", 0xE065),
    key_row(SDL_SCANCODE_AC_HOME, "BrowserHome", 0xE032),
    key_row(SDL_SCANCODE_AC_BACK, "BrowserBack", 0xE06A),
    key_row(SDL_SCANCODE_AC_FORWARD, "BrowserForward", 0xE069),
    key_row(SDL_SCANCODE_AC_STOP, "BrowserStop", 0xE068),
    key_row(SDL_SCANCODE_AC_REFRESH, "BrowserRefresh", 0xE067),
    key_row(SDL_SCANCODE_AC_BOOKMARKS, "BrowserFavorites", 0xE066),
    key_row(SDL_SCANCODE_EJECT, "Eject"),
    key_row(SDL_SCANCODE_SLEEP, "Sleep", 0xE05F),
};

// Ties a W3C code to what Ctrl+Alt with that key does; the modifiers are not part of the row
// because shortcut_for_key requires the same two for each entry.
struct Shortcut {
  std::string_view code;
  ShortcutAction action;
};

// The two arrows share slot 2 and differ only in their argument, +10 and -10; the other entries
// pass 0. Codes are compared as text, so each must be spelled exactly as in kKeys or it will never
// match. The slot numbers go back to the caller as they are, so renumbering one changes what its
// key asks for.
constexpr std::array kShortcuts{
    Shortcut{"KeyN", {0, 0}},     Shortcut{"KeyH", {1, 0}}, Shortcut{"ArrowDown", {2, -10}},
    Shortcut{"ArrowUp", {2, 10}}, Shortcut{"KeyM", {3, 0}}, Shortcut{"End", {4, 0}},
    Shortcut{"KeyF", {5, 0}},
};

// These repeat the make codes of ControlLeft, MetaLeft, ControlRight and MetaRight in kKeys. The
// swap compares numbers, not names, so the two places have to agree.
constexpr uint32_t kLeftCtrl = 0x1D;
constexpr uint32_t kLeftWindows = 0xE05B;
constexpr uint32_t kRightCtrl = 0xE01D;
constexpr uint32_t kRightWindows = 0xE05C;

// Returns a pointer into the static table, so it stays valid after the call. SDL_SCANCODE_UNKNOWN
// has no row and gives null, as does any other scancode left out of the table.
const KeyRow* row_for_scancode(int32_t sdl_scancode) {
  const auto* row = std::find_if(kKeys.begin(), kKeys.end(), [&](const KeyRow& candidate) {
    return candidate.sdl_scancode == sdl_scancode;
  });
  return row == kKeys.end() ? nullptr : row;
}

// The match is exact and case-sensitive. Taking the first hit is enough because each W3C code has
// one row; a duplicate further down would never be found.
const KeyRow* row_for_code(std::string_view code) {
  const auto* row = std::find_if(kKeys.begin(), kKeys.end(),
                                 [&](const KeyRow& candidate) { return candidate.code == code; });
  return row == kKeys.end() ? nullptr : row;
}

// Windows numbers the Hangul/English and Hanja keys apart from the Japanese keys in the same
// places only while a Korean layout is active.
std::optional<uint32_t> korean_scan_code(std::string_view code) {
  if (code == "Lang1") return 0xE0F2;
  if (code == "Lang2") return 0xE0F1;
  return std::nullopt;
}

// Gives nothing both for a name that is not in the table and for a named key without a make code,
// such as Lang3.
std::optional<uint32_t> named_scan_code(std::string_view code, bool (*layout_is_korean)()) {
  const KeyRow* row = row_for_code(code);
  if (row == nullptr || !row->scan_code) return std::nullopt;
  // The layout is asked last, after the key is known to be one of the two it affects, so other
  // keys never cost that call. Lang1 gives 0xE0F2 under a Korean layout and 0x72 from its row
  // otherwise.
  if (const auto korean = korean_scan_code(code); korean && layout_is_korean()) return korean;
  return row->scan_code;
}

// Each side keeps its side: 0x1D becomes 0xE05B and 0xE01D becomes 0xE05C. Swapping twice gives
// the first code back, and other codes pass through unchanged.
uint32_t swap_ctrl_and_windows(uint32_t scan_code) {
  switch (scan_code) {
    case kLeftCtrl:
      return kLeftWindows;
    case kLeftWindows:
      return kLeftCtrl;
    case kRightCtrl:
      return kRightWindows;
    case kRightWindows:
      return kRightCtrl;
    default:
      return scan_code;
  }
}

}  // namespace

PhysicalKey physical_key_from_sdl(int32_t sdl_scancode, std::optional<uint32_t> native) {
  // A named key drops its native code. PhysicalKey equality compares both fields, so the same key
  // from SDL and from a keyboard hook is equal only because both paths leave that field empty.
  if (const KeyRow* row = row_for_scancode(sdl_scancode)) return {row->code, std::nullopt};
  // With an empty code, scan_code_for_key falls back on the native number; if that is missing too,
  // the key sends nothing.
  return {{}, native};
}

std::optional<ShortcutAction> shortcut_for_key(const PhysicalKey& key, const Modifiers& modifiers) {
  // Both modifiers must be held. Ctrl+Alt+ArrowUp then yields slot 2 with value 10, while ArrowUp
  // with Ctrl alone yields nothing.
  if (key.code.empty() || !modifiers.ctrl || !modifiers.alt) return std::nullopt;
  for (const Shortcut& shortcut : kShortcuts) {
    if (shortcut.code == key.code) return shortcut.action;
  }
  return std::nullopt;
}

std::optional<uint32_t> scan_code_for_key(const PhysicalKey& key, bool swap_ctrl_meta) {
  // The layout function is handed over uncalled, so the choice of when to ask stays with
  // named_scan_code.
  return scan_code_for_key(key, swap_ctrl_meta, &platform::keyboard_layout_is_korean);
}

std::optional<uint32_t> scan_code_for_key(const PhysicalKey& key, bool swap_ctrl_meta,
                                          bool (*layout_is_korean)()) {
  const std::optional<uint32_t> code =
      key.code.empty() ? key.native_scan_code : named_scan_code(key.code, layout_is_korean);
  // The swap comes after the lookup, so it covers native codes as well: an unnamed key reported as
  // 0x1D also goes out as 0xE05B.
  if (code && swap_ctrl_meta) return swap_ctrl_and_windows(*code);
  return code;
}

// This is plain text with no link to kShortcuts, so a changed shortcut has to be edited in both.
// F11 and Ctrl+Alt+Shift+Q are listed here but have no row there, so shortcut_for_key returns
// nothing for them.
std::vector<std::string> shortcut_help_lines() {
  // The overlay font draws only '-' to '|': keys are spelled out, blanks instead of plus signs.
  return {
      "KEYBOARD SHORTCUTS",
      "F11 FULLSCREEN THIS WINDOW",
      "CTRL ALT F FULLSCREEN EVERY SCREEN ON ITS OWN DISPLAY",
      "CTRL ALT SHIFT Q  LEAVE FULLSCREEN  ALL SCREENS",
      "CTRL ALT N NETWORK STATS",
      "CTRL ALT UP DOWN  VOLUME",
      "CTRL ALT M MUTE",
      "AUDIO MUTES WHEN THIS WINDOW IS NOT FOCUSED",
      "  MUTE-UNFOCUSED FALSE TO KEEP IT PLAYING",
      "CTRL ALT END   SEND CTRL ALT DEL",
      "CTRL ALT H THIS HELP",
  };
}

// The 0xE0 prefix has to be present for extended keys, as it alone tells some keys apart: 0x45 is
// Pause and 0xE045 is NumLock.
PhysicalKey physical_key_from_scan_code(uint32_t scan_code) {
  for (const KeyRow& row : kKeys) {
    // An empty optional never equals a number, so rows without a make code are passed over, even
    // for a scan code of 0.
    if (row.scan_code == scan_code) return {row.code, std::nullopt};
  }
  // The Korean codes end up here: 0xE0F2 has no row, so it is kept as a native code, and
  // scan_code_for_key later returns the same 0xE0F2 without asking about the layout.
  return {"", scan_code};
}

// The span views the static table without copying it, so callers may keep it for the life of the
// process.
std::span<const KeyRow> key_rows() {
  return kKeys;
}

}  // namespace tavren::client
