#pragma once

#include <cstdint>

#include "protocol/media/input_event.hpp"

namespace tavren::client {

// Wheel steps in lines: 120 a line, multiplied as 32-bit floats and truncated toward zero,
// saturating at the i32 range; not a number gives 0.
protocol::input::Wheel wheel_from_lines(float x, float y);
// Wheel steps in pixels: clamped to the i32 range and truncated toward zero; not a number
// gives 0.
protocol::input::Wheel wheel_from_pixels(double x, double y);
// The window library's button number (1 left, 2 middle, 3 right, 4 back, 5 forward, any
// other its own number) as the host's button.
protocol::MouseButton mouse_button_for(uint16_t sdl_button);

}  // namespace tavren::client
