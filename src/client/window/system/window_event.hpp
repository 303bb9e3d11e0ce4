#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "client/window_types/window_types.hpp"

namespace tavren::client {

// What the window library reports about one window. Sizes and positions are physical
// pixels of the client area: a strip the window keeps for its menu bar is not part of it.
namespace window_event {

struct Resized {
  PhysicalSize size;
  friend bool operator==(const Resized&, const Resized&) = default;
};
struct CloseRequested {
  friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
};
struct Focused {
  bool focused = false;
  friend bool operator==(const Focused&, const Focused&) = default;
};
// A key as the keyboard reports it: the window library's scan code and key code, and the
// system's own scan code for a key the library cannot name, where the system gives one.
struct Key {
  int32_t scancode = 0;
  int32_t keycode = 0;
  bool pressed = false;
  bool repeat = false;
  std::optional<uint32_t> native_scan_code;
  friend bool operator==(const Key&, const Key&) = default;
};
struct ModifiersChanged {
  Modifiers state;
  friend bool operator==(const ModifiersChanged&, const ModifiersChanged&) = default;
};
struct PointerMoved {
  double x = 0;
  double y = 0;
  friend bool operator==(const PointerMoved&, const PointerMoved&) = default;
};
struct PointerEntered {
  friend bool operator==(const PointerEntered&, const PointerEntered&) = default;
};
struct PointerLeft {
  friend bool operator==(const PointerLeft&, const PointerLeft&) = default;
};
// Wheel steps in lines, or in pixels from a device that reports those: positive dy away
// from the user, positive dx to the right.
struct Wheel {
  double dx = 0;
  double dy = 0;
  bool in_pixels = false;
  friend bool operator==(const Wheel&, const Wheel&) = default;
};
// The window library's button number: 1 left, 2 middle, 3 right, 4 and up the extra ones.
struct Button {
  uint8_t button = 0;
  bool pressed = false;
  friend bool operator==(const Button&, const Button&) = default;
};
struct RedrawRequested {
  friend bool operator==(const RedrawRequested&, const RedrawRequested&) = default;
};
// Moved, exposed, scale changes and the like: nothing the viewer acts on.
struct Other {
  friend bool operator==(const Other&, const Other&) = default;
};

}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Resized, window_event::CloseRequested, window_event::Focused,
                 window_event::Key, window_event::ModifiersChanged, window_event::PointerMoved,
                 window_event::PointerEntered, window_event::PointerLeft, window_event::Wheel,
                 window_event::Button, window_event::RedrawRequested, window_event::Other>;

}  // namespace tavren::client
