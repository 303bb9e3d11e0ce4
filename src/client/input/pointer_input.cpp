/*
 * Turns the window library's wheel amounts and button numbers into the host's input types, keeping
 * no state between calls. Out-of-range values are caught before each cast, since casting one to an
 * integer is undefined in C++.
 */
#include "client/input/pointer_input.hpp"

#include <SDL_mouse.h>

#include <cmath>
#include <limits>

namespace tavren::client {
namespace {

using I32 = std::numeric_limits<int32_t>;

// 2147483520 is the largest float below 2^31, so anything above it is at least 2^31.
int32_t saturating_line_steps(float lines) {
  const float product = lines * 120.0f;
  if (std::isnan(product)) return 0;
  if (product > 2147483520.0f) return I32::max();
  // -2^31 is exact as a float and fits an int32, so only values below it are clamped; 1.5 lines
  // give 180 and reach the cast.
  if (product < -2147483648.0f) return I32::min();
  return static_cast<int32_t>(product);
}

int32_t saturating_pixels(double pixels) {
  if (std::isnan(pixels)) return 0;
  if (pixels >= double(I32::max())) return I32::max();
  if (pixels <= double(I32::min())) return I32::min();
  return static_cast<int32_t>(pixels);
}

}  // namespace

protocol::input::Wheel wheel_from_lines(float x, float y) {
  return {saturating_line_steps(x), saturating_line_steps(y)};
}

protocol::input::Wheel wheel_from_pixels(double x, double y) {
  return {saturating_pixels(x), saturating_pixels(y)};
}

protocol::MouseButton mouse_button_for(uint16_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return protocol::MouseButton::left();
    case SDL_BUTTON_MIDDLE:
      return protocol::MouseButton::middle();
    case SDL_BUTTON_RIGHT:
      return protocol::MouseButton::right();
    case SDL_BUTTON_X1:
      return protocol::MouseButton::extra_button(1);
    case SDL_BUTTON_X2:
      return protocol::MouseButton::extra_button(2);
    default:
      // Only the low 8 bits go on: button 6 stays 6, and 262 becomes 6 too.
      return protocol::MouseButton::extra_button(static_cast<uint8_t>(sdl_button & 0xFF));
  }
}

}  // namespace tavren::client
