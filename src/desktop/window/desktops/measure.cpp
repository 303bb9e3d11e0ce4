/*
 * Measures text in the body font on a single unwrapped line; a button's width is that measure plus
 * its horizontal padding on both sides.
 */
#include "desktop/window/desktops/measure.hpp"

#include <imgui.h>

#include <cfloat>

#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/native/window_style.hpp"

namespace tavren::desktop {

float body_text_width(std::string_view text) {
  ImFont* face = style::font(style::TextRole::Body);
  return face->CalcTextSizeA(face->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size())
      .x;
}

float action_button_width(std::string_view label) {
  return body_text_width(label) + 2.0f * style::kButtonPaddingX;
}

}  // namespace tavren::desktop
