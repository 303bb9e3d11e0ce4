#pragma once

#include <imgui.h>

#include <cstdint>

namespace tavren::desktop::style {

// An 8-bit sRGB colour with straight (unmultiplied) alpha, the form ImGui blends.
struct Colour {
  uint8_t r = 0, g = 0, b = 0, a = 255;

  constexpr Colour with_alpha(uint8_t alpha) const { return {r, g, b, alpha}; }
  ImU32 packed() const { return IM_COL32(r, g, b, a); }
  ImVec4 vec() const { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
};

// A colour given premultiplied ("stored") turned straight, once. A stored colour with a
// channel above its alpha adds light (source + destination x (1 - alpha)); for the white ones
// used here every channel then saturates whatever lies below, so they are opaque.
constexpr Colour from_premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (r > a || g > a || b > a) return {r, g, b, 255};
  if (a == 0) return {0, 0, 0, 0};
  const auto unmultiply = [a](uint8_t c) { return uint8_t((unsigned(c) * 255u + a / 2u) / a); };
  return {unmultiply(r), unmultiply(g), unmultiply(b), a};
}

// The window's palette.
inline constexpr Colour kText{14, 27, 46};
inline constexpr Colour kTextWeak{85, 100, 126};
inline constexpr Colour kAccent{37, 99, 235};
inline constexpr Colour kAccentHover{59, 116, 238};
inline constexpr Colour kAccentPressed{29, 79, 196};
inline constexpr Colour kSelection{232, 239, 253};
inline constexpr Colour kPanel{241, 243, 246};
inline constexpr Colour kSurface{255, 255, 255};
inline constexpr Colour kSurfaceHover{247, 249, 252};
inline constexpr Colour kSurfacePressed{236, 239, 244};
inline constexpr Colour kGreen{30, 142, 62};
inline constexpr Colour kAmber{178, 106, 0};
inline constexpr Colour kGrey{138, 148, 166};
inline constexpr Colour kNoticeWarnText{122, 75, 0};
inline constexpr Colour kNoticeWarnFill{254, 244, 226};
inline constexpr Colour kNoticeOkText{30, 107, 52};
inline constexpr Colour kNoticeOkFill{230, 244, 234};

// Outlines: faint for frames that do not react, stronger for widgets at rest.
inline constexpr Colour kOutlineFaint = kText.with_alpha(28);
inline constexpr Colour kOutlineRest = kText.with_alpha(51);

// Button highlights, given premultiplied.
inline constexpr Colour kPrimaryTopLight = from_premultiplied(255, 255, 255, 60);
inline constexpr Colour kSecondaryTopLight = from_premultiplied(255, 255, 255, 200);

// The backdrop behind a modal dialog, given premultiplied (8, 14, 24, 110).
inline constexpr Colour kModalBackdrop = from_premultiplied(8, 14, 24, 110);

inline constexpr Colour kBlack{0, 0, 0};

}  // namespace tavren::desktop::style
