#include "client/window_video.hpp"

#include <SDL.h>

#include <string>

#include "client/window/system/display_scaling.hpp"
#include "client/window/system/x11_error_filter.hpp"
#include "platform/display_check.hpp"

namespace tavren::client {

Result<std::unique_ptr<WindowVideo>> WindowVideo::start() {
  const platform::DisplayEnv display = platform::display_env_from_process();
  TAVREN_RETURN_IF_ERROR(platform::require_some_display(display));
  // Before SDL's start too, so that the handler SDL puts back as it ends is this one.
  drop_x11_answers_to_closed_windows();
  use_display_scaling();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return Error(std::string("starting the video subsystem: ") + SDL_GetError());
  }
  std::unique_ptr<WindowVideo> video(new WindowVideo());
  const char* driver = SDL_GetCurrentVideoDriver();
  TAVREN_RETURN_IF_ERROR(
      platform::require_visible_driver(driver != nullptr ? driver : "", display));
  // After SDL's start, which puts a handler of its own in place.
  drop_x11_answers_to_closed_windows();
  return video;
}

WindowVideo::~WindowVideo() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace tavren::client
