#include "desktop/window/sdl_window_library.hpp"

#include <GL/gl.h>
#include <SDL.h>
// Windows' gl.h is OpenGL 1.1's, before edge clamping.
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "desktop/window/frame_clock.hpp"
#include "desktop/window/native/input_pacing.hpp"
#include "desktop/window/native/window_zoom.hpp"
#include "platform/display_check.hpp"
#include "platform/mutex.hpp"

namespace tavren::desktop {
namespace {

struct WindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using WindowHandle = std::unique_ptr<SDL_Window, WindowDeleter>;
using SurfaceHandle = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Input may change what ImGui shows over the next frame too (hover and activation settle
// one frame late), so input draws this many frames.
constexpr int kFramesAfterInput = 2;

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

// The window's GL context, current on this thread while it lives.
class GlContext {
 public:
  static Result<std::unique_ptr<GlContext>> create(SDL_Window* window) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) return sdl_error("creating the window's OpenGL 3.3 context");
    std::unique_ptr<GlContext> made(new GlContext(context));
    if (SDL_GL_MakeCurrent(window, context) != 0) return sdl_error("using the OpenGL context");
    // Tear-free where the display syncs; a refusal only means frames are not paced.
    SDL_GL_SetSwapInterval(1);
    return made;
  }
  ~GlContext() {
    for (GLuint texture : textures_)
      glDeleteTextures(1, &texture);
    SDL_GL_DeleteContext(context_);
  }
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  std::optional<TextureId> upload(const WindowIcon& pixels) {
    if (pixels.rgba.size() != size_t(pixels.width) * pixels.height * 4 || pixels.width == 0) {
      return std::nullopt;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return std::nullopt;
    textures_.push_back(texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(pixels.width), GLsizei(pixels.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
    return reinterpret_cast<TextureId>(uintptr_t(texture));
  }

 private:
  explicit GlContext(SDL_GLContext context) : context_(context) {}
  SDL_GLContext context_;
  std::vector<GLuint> textures_;
};

// ImGui's context with its SDL and OpenGL backends.
class ImGuiRuntime {
 public:
  static Result<std::unique_ptr<ImGuiRuntime>> start(SDL_Window* window) {
    std::unique_ptr<ImGuiRuntime> runtime(new ImGuiRuntime());
    ImGuiIO& io = ImGui::GetIO();
    // Nothing of ImGui's is written to disk: no window positions to keep, no log.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    if (!ImGui_ImplSDL2_InitForOpenGL(window, SDL_GL_GetCurrentContext())) {
      return Error("the window's input could not be set up");
    }
    runtime->input_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
      return Error("the window's renderer could not be set up");
    }
    runtime->renderer_ = true;
    return runtime;
  }
  ~ImGuiRuntime() {
    if (renderer_) ImGui_ImplOpenGL3_Shutdown();
    if (input_) ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context_);
  }
  ImGuiRuntime(const ImGuiRuntime&) = delete;
  ImGuiRuntime& operator=(const ImGuiRuntime&) = delete;

 private:
  ImGuiRuntime() : context_(ImGui::CreateContext()) {}
  ImGuiContext* context_;
  bool input_ = false;
  bool renderer_ = false;
};

// Wakes the event loop from any thread with an event of its own, until the loop ends.
class SdlUiContext final : public UiContext {
 public:
  explicit SdlUiContext(uint32_t event_type) : event_type_(event_type) {}
  void request_repaint() override {
    platform::MutexLock lock(mutex_);
    if (closed_) return;
    SDL_Event event{};
    event.type = event_type_;
    SDL_PushEvent(&event);
  }
  void close() {
    platform::MutexLock lock(mutex_);
    closed_ = true;
  }

 private:
  platform::Mutex mutex_;
  bool closed_ TAVREN_GUARDED_BY(mutex_) = false;
  uint32_t event_type_;
};

class SdlCreationContext final : public CreationContext {
 public:
  SdlCreationContext(std::shared_ptr<SdlUiContext> ui, GlContext& gl)
      : ui_(std::move(ui)), gl_(gl) {}
  std::shared_ptr<UiContext> ui_context() override { return ui_; }
  std::optional<TextureId> upload_texture(const WindowIcon& pixels) override {
    return gl_.upload(pixels);
  }

 private:
  std::shared_ptr<SdlUiContext> ui_;
  GlContext& gl_;
};

// What the app asks of the window, and what the events since the last frame brought.
class SdlWindowControl final : public WindowControl {
 public:
  explicit SdlWindowControl(SDL_Window* window) : window_(window) {}
  void bring_forward() override {
    SDL_RestoreWindow(window_);
    SDL_RaiseWindow(window_);
  }
  void repaint_after(std::chrono::milliseconds delay) override {
    deadline_.request(std::chrono::steady_clock::now(), delay);
  }
  std::optional<std::string> take_dropped_file() override {
    return std::exchange(dropped_, std::nullopt);
  }
  bool focus_gained() override { return std::exchange(focus_gained_, false); }

  // Keeps what the app reads from one event; true when the event was the window's own.
  void note(const SDL_Event& event) {
    if (event.type == SDL_DROPFILE) {
      if (event.drop.file != nullptr && !dropped_) dropped_ = std::string(event.drop.file);
      SDL_free(event.drop.file);
    } else if (event.type == SDL_WINDOWEVENT &&
               event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
      focus_gained_ = true;
    }
  }
  RepaintDeadline& deadline() { return deadline_; }

 private:
  SDL_Window* window_;
  RepaintDeadline deadline_;
  std::optional<std::string> dropped_;
  bool focus_gained_ = false;
};

void set_icon(SDL_Window* window, const WindowIcon& icon) {
  SurfaceHandle surface(SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(icon.rgba.data()), static_cast<int>(icon.width),
      static_cast<int>(icon.height), 32, static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32));
  if (surface) SDL_SetWindowIcon(window, surface.get());
}

Result<WindowHandle> open_window(const WindowOptions& options) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  WindowHandle window(SDL_CreateWindow(
      options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
      static_cast<int>(options.inner_size.width), static_cast<int>(options.inner_size.height),
      SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!window) return sdl_error("opening the window");
  SDL_SetWindowMinimumSize(window.get(), static_cast<int>(options.min_inner_size.width),
                           static_cast<int>(options.min_inner_size.height));
  if (options.icon) set_icon(window.get(), *options.icon);
  return window;
}

bool ends_loop(const SDL_Event& event) {
  return event.type == SDL_QUIT ||
         (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

// What the loop keeps of the input between frames: the pointer as its events place it, and
// the zoom with the style's tessellation at 100 %, to keep curves as smooth in pixels.
struct InputState {
  PointerState pointer;
  WindowZoom zoom;
  bool zoom_changed = false;
  float circle_error = ImGui::GetStyle().CircleTessellationMaxError;
  float curve_tolerance = ImGui::GetStyle().CurveTessellationTol;
};

// The largest zoom at which the window's smallest size, in points, still fits its display:
// beyond it the pages would be laid out narrower than they are made for.
float largest_zoom(SDL_Window* window, const WindowOptions& options) {
  SDL_Rect usable{};
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return 1.0f;
  const WindowSize& least = options.min_inner_size;
  if (least.width == 0 || least.height == 0) return 1.0f;
  return std::min(float(usable.w) / float(least.width), float(usable.h) / float(least.height));
}

void keep_on_display(SDL_Window* window) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &usable) != 0) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right);
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &width, &height);
  const int fit_x = std::max(usable.x + left, std::min(x, usable.x + usable.w - width - right));
  const int fit_y = std::max(usable.y + top, std::min(y, usable.y + usable.h - height - bottom));
  if (fit_x != x || fit_y != y) SDL_SetWindowPosition(window, fit_x, fit_y);
}

// An input event as ImGui is given it.
void hand_to_imgui(const SDL_Event& event, SDL_Window* window, const WindowOptions& options,
                   InputState& input) {
  // ImGui's backend reads the modifiers from SDL's current state, which has moved on when
  // later events are already queued (a whole chord in one batch, or events held back). It
  // reads them with the key's own, and SDL gets its state back: SDL gives events it has yet
  // to read the modifiers from it.
  if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
    const SDL_Keymod now = SDL_GetModState();
    SDL_SetModState(static_cast<SDL_Keymod>(event.key.keysym.mod));
    ImGui_ImplSDL2_ProcessEvent(&event);
    SDL_SetModState(now);
  } else {
    ImGui_ImplSDL2_ProcessEvent(&event);
  }
  input.pointer.note(event);
  const std::optional<ZoomKey> key = zoom_key(event);
  if (!key || !input.zoom.press(*key, largest_zoom(window, options))) return;
  input.zoom_changed = true;
  // The window keeps its smallest size in points: a larger zoom grows it as needed, and
  // moves it back onto its display when it grew past the edge.
  const float zoom = input.zoom.factor();
  SDL_SetWindowMinimumSize(window, int(std::lround(float(options.min_inner_size.width) * zoom)),
                           int(std::lround(float(options.min_inner_size.height) * zoom)));
  keep_on_display(window);
}

// Between frames: the app's fonts rasterised for the zoom and the characters drawn, uploaded
// again.
void rasterise_again(WindowApp& app, InputState& input) {
  input.zoom_changed = false;
  const float zoom = input.zoom.factor();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  app.rasterise_fonts(zoom);
  ImGui_ImplOpenGL3_CreateFontsTexture();
  ImGuiStyle& style = ImGui::GetStyle();
  style.CircleTessellationMaxError = input.circle_error / zoom;
  style.CurveTessellationTol = input.curve_tolerance / zoom;
}

void draw_frame(SDL_Window* window, const WindowOptions& options, WindowApp& app,
                SdlWindowControl& control, InputState& input) {
  control.deadline().clear();
  ImGui_ImplOpenGL3_NewFrame();
  if (input.zoom_changed || app.fonts_outdated()) rasterise_again(app, input);
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  input.pointer.apply(io);
  input.zoom.apply(io);
  ImGui::NewFrame();
  app.update(control);
  ImGui::Render();
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  glViewport(0, 0, width, height);
  const auto& c = options.clear_colour;
  glClearColor(c[0], c[1], c[2], c[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  SDL_GL_SwapWindow(window);
}

// Waits for the next event until the repaint deadline; false when the deadline came first.
bool wait_for_event(SDL_Event& event, const RepaintDeadline& deadline) {
  const std::optional<int> timeout = deadline.wait_ms(std::chrono::steady_clock::now());
  if (!timeout) return SDL_WaitEvent(&event) != 0;
  return SDL_WaitEventTimeout(&event, *timeout) != 0;
}

void run_loop(SDL_Window* window, const WindowOptions& options, WindowApp& app,
              uint32_t repaint_event) {
  SdlWindowControl control(window);
  InputPacing pacing;
  InputState input;
  int frames_due = kFramesAfterInput;
  for (;;) {
    SDL_Event event{};
    bool got =
        frames_due > 0 ? SDL_PollEvent(&event) != 0 : wait_for_event(event, control.deadline());
    if (!got && frames_due == 0) frames_due = 1;  // the deadline fell due
    for (const SDL_Event& held : pacing.take()) {
      hand_to_imgui(held, window, options, input);
      frames_due = std::max(frames_due, kFramesAfterInput);
    }
    while (got) {
      if (ends_loop(event)) {
        app.on_exit();
        return;
      }
      if (!pacing.defer(event)) {
        hand_to_imgui(event, window, options, input);
        control.note(event);
      }
      frames_due = std::max(frames_due, event.type == repaint_event ? 1 : kFramesAfterInput);
      got = SDL_PollEvent(&event) != 0;
    }
    if (control.deadline().due(std::chrono::steady_clock::now())) {
      frames_due = std::max(frames_due, 1);
    }
    if (frames_due == 0) continue;
    --frames_due;
    draw_frame(window, options, app, control, input);
  }
}

}  // namespace

Status SdlWindowLibrary::run(std::string_view app_name, const WindowOptions& options,
                             std::unique_ptr<AppCreator> creator) {
  TAVREN_ASSIGN_OR_RETURN(auto video, SdlVideo::start(app_name));
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  const uint32_t repaint_event = SDL_RegisterEvents(1);
  if (repaint_event == static_cast<uint32_t>(-1)) return sdl_error("registering the repaint event");
  TAVREN_ASSIGN_OR_RETURN(auto window, open_window(options));
  TAVREN_ASSIGN_OR_RETURN(auto gl, GlContext::create(window.get()));
  TAVREN_ASSIGN_OR_RETURN(auto imgui, ImGuiRuntime::start(window.get()));
  auto ui = std::make_shared<SdlUiContext>(repaint_event);
  SdlCreationContext context(ui, *gl);
  std::unique_ptr<WindowApp> app = creator->create(context);
  creator.reset();
  run_loop(window.get(), options, *app, repaint_event);
  // The app goes first, while the window still exists; wake-ups after that do nothing.
  app.reset();
  ui->close();
  return success();
}

}  // namespace tavren::desktop
