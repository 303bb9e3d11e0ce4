#pragma once

#include <string_view>

namespace tavren::desktop {

// Widths in the body face, for laying items out from the right edge.
float body_text_width(std::string_view text);
float action_button_width(std::string_view label);

}  // namespace tavren::desktop
