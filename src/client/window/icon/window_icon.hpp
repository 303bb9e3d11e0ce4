#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "client/window/system/window_library.hpp"

namespace tavren::client {

// The icon every viewer window shows: the bundled picture, decoded and made once per
// process. Nothing when it did not decode or the window library refused it; either is
// warned about once.
std::shared_ptr<const WindowIcon> window_icon();

// The attributes with the shared icon as window and taskbar icon; without one they keep none.
WindowAttributes with_app_icon(WindowAttributes attributes);

// What window_icon does on its first call, for a given picture.
std::shared_ptr<const WindowIcon> make_app_icon(std::span<const uint8_t> png);

}  // namespace tavren::client
