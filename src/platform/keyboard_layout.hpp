#pragma once

namespace tavren::platform {

// Whether the keyboard layout in use at this moment is a Korean one, whose Hangul and Hanja keys
// the host numbers apart from the Japanese keys in the same places. Asked anew each time, as the
// user may switch layouts at any moment; false when it cannot be told.
//
// Built in tavren_platform_keyboard, which links the X library; only the viewer needs it.
bool keyboard_layout_is_korean();

}  // namespace tavren::platform
