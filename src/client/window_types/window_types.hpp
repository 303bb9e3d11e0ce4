#pragma once

#include <cstdint>

namespace tavren::client {

// The window library's name for one of its windows; events carry it.
using WindowId = uint32_t;

// A size in physical pixels.
struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// A display's rectangle in the desktop's coordinates.
struct DisplayRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const DisplayRect&, const DisplayRect&) = default;
};

// A point of the desktop, in its coordinates.
struct DesktopPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const DesktopPoint&, const DesktopPoint&) = default;
};

// How far the system's frame (title bar, borders) reaches out from a window's own area.
struct FrameInsets {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const FrameInsets&, const FrameInsets&) = default;
};

// Where a window is on the desktop.
struct WindowFrame {
  DisplayRect outer;    // the whole window, the system's frame included
  FrameInsets borders;  // the system's frame around the window's own area
  int32_t strip = 0;    // the window's own strip (its menu bar) at the top of its area
  friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
};

// Which modifier keys are held; one value for every viewer window.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool logo = false;  // the Windows key
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

}  // namespace tavren::client
