#include "desktop/window/sdl_window_library.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "platform/display_check.hpp"

namespace tavren::desktop {
namespace {

struct WindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};
struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using WindowHandle = std::unique_ptr<SDL_Window, WindowDeleter>;
using RendererHandle = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using SurfaceHandle = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

Error sdl_error(std::string_view what) {
  return Error(fmt::format("{}: {}", what, SDL_GetError()));
}

// SDL's video subsystem for as long as this lives.
class SdlVideo {
 public:
  static Result<std::unique_ptr<SdlVideo>> start(std::string_view app_name) {
    const platform::DisplayEnv display = platform::display_env_from_process();
    const std::string name(app_name);
    SDL_SetHint(SDL_HINT_APP_NAME, name.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return sdl_error("starting the video subsystem");
    std::unique_ptr<SdlVideo> video(new SdlVideo());
    const char* driver = SDL_GetCurrentVideoDriver();
    TAVREN_RETURN_IF_ERROR(
        platform::require_visible_driver(driver != nullptr ? driver : "", display));
    return video;
  }
  ~SdlVideo() { SDL_Quit(); }
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;

 private:
  SdlVideo() = default;
};

// Wakes the event loop from any thread with an event of its own, until the loop ends.
class SdlUiContext final : public UiContext {
 public:
  explicit SdlUiContext(uint32_t event_type) : event_type_(event_type) {}
  void request_repaint() override {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    SDL_Event event{};
    event.type = event_type_;
    SDL_PushEvent(&event);
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  std::mutex mutex_;
  bool closed_ = false;
  uint32_t event_type_;
};

class SdlCreationContext final : public CreationContext {
 public:
  explicit SdlCreationContext(std::shared_ptr<SdlUiContext> ui) : ui_(std::move(ui)) {}
  std::shared_ptr<UiContext> ui_context() override { return ui_; }

 private:
  std::shared_ptr<SdlUiContext> ui_;
};

class SdlWindowControl final : public WindowControl {
 public:
  explicit SdlWindowControl(SDL_Window* window) : window_(window) {}
  void bring_forward() override {
    SDL_RestoreWindow(window_);
    SDL_RaiseWindow(window_);
  }

 private:
  SDL_Window* window_;
};

void set_icon(SDL_Window* window, const WindowIcon& icon) {
  SurfaceHandle surface(SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(icon.rgba.data()), static_cast<int>(icon.width),
      static_cast<int>(icon.height), 32, static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32));
  if (surface) SDL_SetWindowIcon(window, surface.get());
}

Result<WindowHandle> open_window(const WindowOptions& options) {
  WindowHandle window(SDL_CreateWindow(
      options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
      static_cast<int>(options.inner_size.width), static_cast<int>(options.inner_size.height),
      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!window) return sdl_error("opening the window");
  SDL_SetWindowMinimumSize(window.get(), static_cast<int>(options.min_inner_size.width),
                           static_cast<int>(options.min_inner_size.height));
  if (options.icon) set_icon(window.get(), *options.icon);
  return window;
}

Uint8 channel(float value) {
  return static_cast<Uint8>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

Status draw_frame(SDL_Renderer* renderer, const WindowOptions& options) {
  const auto& c = options.clear_colour;
  if (SDL_SetRenderDrawColor(renderer, channel(c[0]), channel(c[1]), channel(c[2]),
                             channel(c[3])) != 0 ||
      SDL_RenderClear(renderer) != 0) {
    return sdl_error("clearing the window");
  }
  SDL_RenderPresent(renderer);
  return success();
}

bool ends_loop(const SDL_Event& event) {
  return event.type == SDL_QUIT ||
         (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

Status run_loop(SDL_Window* window, SDL_Renderer* renderer, const WindowOptions& options,
                WindowApp& app) {
  SdlWindowControl control(window);
  for (;;) {
    app.update(control);
    TAVREN_RETURN_IF_ERROR(draw_frame(renderer, options));
    SDL_Event event{};
    if (SDL_WaitEvent(&event) == 0) return sdl_error("waiting for window events");
    do {
      if (ends_loop(event)) return success();
    } while (SDL_PollEvent(&event) != 0);
  }
}

}  // namespace

Status SdlWindowLibrary::run(std::string_view app_name, const WindowOptions& options,
                             std::unique_ptr<AppCreator> creator) {
  TAVREN_ASSIGN_OR_RETURN(auto video, SdlVideo::start(app_name));
  const uint32_t repaint_event = SDL_RegisterEvents(1);
  if (repaint_event == static_cast<uint32_t>(-1)) return sdl_error("registering the repaint event");
  TAVREN_ASSIGN_OR_RETURN(auto window, open_window(options));
  RendererHandle renderer(SDL_CreateRenderer(window.get(), -1, 0));
  if (!renderer) return sdl_error("creating the window's renderer");
  auto ui = std::make_shared<SdlUiContext>(repaint_event);
  SdlCreationContext context(ui);
  std::unique_ptr<WindowApp> app = creator->create(context);
  creator.reset();
  const Status ran = run_loop(window.get(), renderer.get(), options, *app);
  // The app goes first, while the window still exists; wake-ups after that do nothing.
  app.reset();
  ui->close();
  return ran;
}

}  // namespace tavren::desktop
