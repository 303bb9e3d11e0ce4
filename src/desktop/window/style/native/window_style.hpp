#pragma once

#include <imgui.h>

namespace tavren::desktop::style {

// Corner radii, spacing and sizes the window's widgets share.
inline constexpr float kWidgetRounding = 7.0f;
inline constexpr float kWindowRounding = 12.0f;
inline constexpr float kButtonRounding = 9.0f;
inline constexpr float kItemSpacing = 10.0f;
inline constexpr float kButtonPaddingX = 16.0f;
inline constexpr float kButtonPaddingY = 10.0f;
inline constexpr float kMinInteractiveHeight = 40.0f;

// The window's light look on one style: colours, widget states, radii and spacing.
void apply_text_styles(bool reduce_motion, ImGuiStyle& style);

// The look on the context's style. ImGui keeps a single style, so the light and dark looks
// of the system theme are the same one here.
void apply_window_style(bool reduce_motion);

}  // namespace tavren::desktop::style
