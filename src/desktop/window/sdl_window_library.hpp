#pragma once

#include "desktop/window/window_library.hpp"

namespace tavren::desktop {

// The window through SDL2 with OpenGL 3.3 core and Dear ImGui. It draws a frame on input,
// on a wake from another thread and when the app's earliest repaint request falls due, and
// otherwise sleeps in SDL's event wait, so an idle window uses no processor time.
class SdlWindowLibrary final : public WindowLibrary {
 public:
  Status run(std::string_view app_name, const WindowOptions& options,
             std::unique_ptr<AppCreator> creator) override;
};

}  // namespace tavren::desktop
