/*
 * Writes the window's palette, radii and spacing into an ImGuiStyle, so that ImGui's stock widgets
 * match the ones the program paints itself. apply_window_style takes the current context's style,
 * so a context must exist, and hands it to apply_text_styles, which works on whatever style it is
 * given. Values are assigned, not scaled, so applying them twice changes nothing more; settings
 * not named here keep what they had.
 */
#include "desktop/window/style/native/window_style.hpp"

#include <initializer_list>

#include "desktop/window/style/native/palette.hpp"

namespace tavren::desktop::style {
namespace {

void set(ImGuiStyle& style, ImGuiCol slot, Colour colour) {
  style.Colors[slot] = colour.vec();
}

void apply_colours(ImGuiStyle& style) {
  set(style, ImGuiCol_Text, kText);
  set(style, ImGuiCol_TextDisabled, kTextWeak);
  set(style, ImGuiCol_WindowBg, kSurface);
  set(style, ImGuiCol_ChildBg, kSurface.with_alpha(0));
  set(style, ImGuiCol_PopupBg, kSurface);
  set(style, ImGuiCol_Border, kOutlineRest);
  set(style, ImGuiCol_BorderShadow, kSurface.with_alpha(0));
  // The fill is the same white at rest, hovered and active, so stock frames and buttons do not
  // change their fill as they react.
  for (ImGuiCol slot : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive,
                        ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive}) {
    set(style, slot, kSurface);
  }
  set(style, ImGuiCol_Header, kSelection);
  set(style, ImGuiCol_HeaderHovered, kSelection);
  set(style, ImGuiCol_HeaderActive, kSelection);
  set(style, ImGuiCol_TitleBg, kPanel);
  set(style, ImGuiCol_TitleBgActive, kPanel);
  set(style, ImGuiCol_TitleBgCollapsed, kPanel);
  set(style, ImGuiCol_MenuBarBg, kPanel);
  set(style, ImGuiCol_ScrollbarBg, kPanel.with_alpha(0));
  set(style, ImGuiCol_ScrollbarGrab, kOutlineRest);
  set(style, ImGuiCol_ScrollbarGrabHovered, kTextWeak);
  set(style, ImGuiCol_ScrollbarGrabActive, kAccent);
  set(style, ImGuiCol_CheckMark, kAccent);
  set(style, ImGuiCol_SliderGrab, kAccent);
  set(style, ImGuiCol_SliderGrabActive, kAccentPressed);
  set(style, ImGuiCol_Separator, kOutlineFaint);
  set(style, ImGuiCol_TextSelectedBg, kSelection);
  set(style, ImGuiCol_NavHighlight, kAccent);
  set(style, ImGuiCol_ModalWindowDimBg, kModalBackdrop);
}

}  // namespace

void apply_text_styles(bool reduce_motion, ImGuiStyle& style) {
  apply_colours(style);
  style.FrameRounding = kWidgetRounding;
  style.GrabRounding = kWidgetRounding;
  style.TabRounding = kWidgetRounding;
  style.ScrollbarRounding = kWidgetRounding;
  // Frames and popups are filled with the window's own white, so this border and the popup's below
  // are what set them apart from it.
  style.FrameBorderSize = 1.0f;
  style.WindowRounding = kWindowRounding;
  style.ChildRounding = kWindowRounding;
  style.PopupRounding = kWindowRounding;
  style.WindowBorderSize = 0.0f;
  style.PopupBorderSize = 1.0f;
  style.ItemSpacing = ImVec2(kItemSpacing, kItemSpacing);
  // Text fields reach the minimum interactive height with a 15-point font.
  style.FramePadding = ImVec2(12.0f, (kMinInteractiveHeight - 15.0f) / 2.0f);
  // ImGui has no animations of its own to shorten; the flag changes nothing else.
  (void)reduce_motion;
}

void apply_window_style(bool reduce_motion) {
  apply_text_styles(reduce_motion, ImGui::GetStyle());
}

}  // namespace tavren::desktop::style
