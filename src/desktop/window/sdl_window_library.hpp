#pragma once

#include "desktop/window/window_library.hpp"

namespace tavren::desktop {

// The window through SDL2: cleared to the options' colour before each frame, redrawn on
// every event and on a repaint request.
class SdlWindowLibrary final : public WindowLibrary {
 public:
  Status run(std::string_view app_name, const WindowOptions& options,
             std::unique_ptr<AppCreator> creator) override;
};

}  // namespace tavren::desktop
