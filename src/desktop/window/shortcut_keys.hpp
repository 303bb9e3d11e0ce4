#pragma once

namespace tavren::desktop {

// The window-wide keys pressed in this frame.
struct ShortcutKeys {
  bool help = false;            // F1
  bool escape = false;          // Esc
  bool new_connection = false;  // Ctrl+N
  bool open_settings = false;   // Ctrl+,
  bool filter = false;          // "/", only while no text field has the focus
};

ShortcutKeys read_shortcut_keys(bool text_field_focused);

// Takes this frame's Esc out of the input, once the overlay has used it: a text field would
// otherwise drop its edit, and a dialog close.
void take_escape();

}  // namespace tavren::desktop
