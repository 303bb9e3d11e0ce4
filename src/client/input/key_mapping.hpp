#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/window_types/window_types.hpp"

namespace tavren::client {

// A key by its place on the keyboard, named by its W3C UI Events `code` ("KeyA", "ArrowUp");
// empty when the window library cannot name it.
struct PhysicalKey {
  std::string_view code;
  std::optional<uint32_t> native_scan_code;  // what the system reported for a key without a name
  friend bool operator==(const PhysicalKey&, const PhysicalKey&) = default;
};

// The key SDL reports as `sdl_scancode` (an SDL_Scancode value). `native` is kept only for a key
// the table cannot name.
PhysicalKey physical_key_from_sdl(int32_t sdl_scancode,
                                  std::optional<uint32_t> native = std::nullopt);

// The key a keyboard hook reports by its set-1 make code (0xE0 in bits 8 to 15 for an extended
// key); a code the table has no name for is kept as the key's native code.
PhysicalKey physical_key_from_scan_code(uint32_t scan_code);

// What a viewer shortcut does: `slot` picks the action, `value` is its argument.
struct ShortcutAction {
  uint8_t slot = 0;
  int32_t value = 0;
  friend bool operator==(const ShortcutAction&, const ShortcutAction&) = default;
};

// The viewer's own Ctrl+Alt shortcut for a press of `key`; Shift and the Windows key are not
// looked at.
std::optional<ShortcutAction> shortcut_for_key(const PhysicalKey& key, const Modifiers& modifiers);

// The set-1 make code the host gets for `key` (0xE0 in bits 8 to 15 for an extended key), or
// nothing for a key without one. With `swap_ctrl_meta` the Ctrl and Windows keys trade codes.
std::optional<uint32_t> scan_code_for_key(const PhysicalKey& key, bool swap_ctrl_meta);

// The same with the layout question put to `layout_is_korean` (asked only for Lang1 and Lang2)
// instead of the desktop.
std::optional<uint32_t> scan_code_for_key(const PhysicalKey& key, bool swap_ctrl_meta,
                                          bool (*layout_is_korean)());

// The text of the keyboard shortcuts help overlay, one entry a line.
std::vector<std::string> shortcut_help_lines();

// One row of the key table: an SDL_Scancode value, its W3C code and its set-1 make code.
struct KeyRow {
  int32_t sdl_scancode = 0;
  std::string_view code;
  std::optional<uint32_t> scan_code;
};

// Every key SDL names that has a W3C code, each once.
std::span<const KeyRow> key_rows();

}  // namespace tavren::client
