/*
 * Windows, presenters, menu bars, icons and cursors are made here through SDL, with each SDL
 * failure turned into an error. A window comes first: its presenter and its menu bar are both
 * built on it, and both meet at the window's strip, where the presenter takes its chrome and the
 * menu is attached. Callers own the windows; the library keeps weak references in creation order,
 * which the lookups lock when asked.
 */
#include "client/window/system/sdl_window_library.hpp"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "client/window/menu/menu_events.hpp"
#include "client/window/menu/window_menu.hpp"
#include "client/window/system/x11_window_title.hpp"
#include "platform/environment.hpp"

namespace tavren::client {
namespace {

// The SDL surface borrows the pixels instead of copying them, so the icon keeps its own vector
// beside it, untouched for as long as the surface lives. Copying is deleted because two icons
// would free one surface.
class SdlWindowIcon final : public WindowIcon {
 public:
  SdlWindowIcon(std::vector<uint8_t> rgba, uint32_t width, uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}
  ~SdlWindowIcon() override {
    // The destructor's body runs before the members go, so the surface is freed while its pixels
    // still exist. It is null when start() was not called or failed.
    if (surface_ != nullptr) SDL_FreeSurface(surface_);
  }
  SdlWindowIcon(const SdlWindowIcon&) = delete;
  SdlWindowIcon& operator=(const SdlWindowIcon&) = delete;

  Status start() {
    // Rows are packed with no padding: a 16-pixel-wide icon has a pitch of 64 bytes.
    surface_ = SDL_CreateRGBSurfaceWithFormatFrom(rgba_.data(), int(width_), int(height_), 32,
                                                  int(width_ * 4), SDL_PIXELFORMAT_RGBA32);
    if (surface_ == nullptr) return Error(SDL_GetError());
    return success();
  }
  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }
  SDL_Surface* surface() const { return surface_; }

 private:
  std::vector<uint8_t> rgba_;  // the surface's pixels
  uint32_t width_;
  uint32_t height_;
  SDL_Surface* surface_ = nullptr;
};

SdlAppWindow* as_sdl(AppWindow& window) {
  return dynamic_cast<SdlAppWindow*>(&window);
}

// Only a debug build can be told to fail attaching its menu bar, so that the failure can be
// seen from outside.
Status injected_menu_bar_failure() {
#ifndef NDEBUG
  if (platform::env_text("TAVREN_CLIENT_TEST_NO_MENU_BAR")) {
    return Error("the menu bar was refused for a test");
  }
#endif
  return success();
}

// SDL places a window's own area; its frame is known once the window is on screen, and
// until then a move places the frame's corner (the system's gravity for a new window).
void place_outer_corner(SDL_Window* window, DesktopPoint corner) {
  int top = 0, left = 0, bottom = 0, right = 0;
  // Without known borders the corner is used as it stands. With a left border of 8 and a top one
  // of 31, corner (100, 100) puts the window's own area at (108, 131).
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = 0;
  SDL_SetWindowPosition(window, corner.x + left, corner.y + top);
}

}  // namespace

Result<std::shared_ptr<const WindowIcon>> make_window_icon(std::span<const uint8_t> rgba,
                                                           uint32_t width, uint32_t height) {
  // The check comes before the surface is made, because SDL would read width × height × 4 bytes
  // whatever the span holds: 2 × 2 pixels need exactly 16. Widening to size_t first keeps the
  // product from wrapping at 32 bits on a 64-bit build.
  if (width == 0 || height == 0 || rgba.size() != size_t{width} * height * 4) {
    return Error(fmt::format("{} bytes are not {} × {} RGBA pixels", rgba.size(), width, height));
  }
  auto icon = std::make_shared<SdlWindowIcon>(std::vector<uint8_t>(rgba.begin(), rgba.end()), width,
                                              height);
  TAVREN_RETURN_IF_ERROR(icon->start());
  return std::shared_ptr<const WindowIcon>(std::move(icon));
}

Result<std::shared_ptr<AppWindow>> SdlWindowLibrary::create_window(
    const WindowAttributes& attributes) {
  // SDL reads the OpenGL attributes while it creates a window, so they must be set before
  // SDL_CreateWindow.
  set_window_gl_attributes();
  const int x = attributes.position ? attributes.position->x : int(SDL_WINDOWPOS_UNDEFINED);
  const int y = attributes.position ? attributes.position->y : int(SDL_WINDOWPOS_UNDEFINED);
  SDL_Window* made =
      SDL_CreateWindow(attributes.title.c_str(), x, y, int(std::max(attributes.width, 1u)),
                       int(std::max(attributes.height, 1u)),
                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (made == nullptr) return Error(SDL_GetError());
  // From here the window is destroyed with its last holder.
  std::shared_ptr<SDL_Window> sdl(made, SDL_DestroyWindow);
  // Creation put the window's own area at the requested position; this second placement allows for
  // the frame.
  if (attributes.position) place_outer_corner(made, *attributes.position);
  write_utf8_title(made, attributes.title);
  // A null icon, or one of another class, fails the cast and is passed over without an error.
  if (const auto* icon = dynamic_cast<const SdlWindowIcon*>(attributes.icon.get())) {
    SDL_SetWindowIcon(made, icon->surface());
  }
  auto window = std::make_shared<SdlAppWindow>(std::move(sdl));
  // This copy becomes a weak reference, so the list doesn't keep a closed window alive.
  windows_.push_back(window);
  return std::shared_ptr<AppWindow>(std::move(window));
}

Result<std::unique_ptr<Presenter>> SdlWindowLibrary::create_presenter(
    AppWindow& window, uint32_t video_width, uint32_t video_height,
    std::shared_ptr<SharedGpu> shared, PresenterOptions options) {
  SdlAppWindow* sdl = as_sdl(window);
  if (sdl == nullptr) return Error("the window was not made by this window library");
  options.chrome = sdl->strip();
  // The loop shows each frame after its redraws, reading input while the GPU draws it.
  options.swap_later = true;
  TAVREN_ASSIGN_OR_RETURN(auto presenter,
                          Presenter::create(sdl->shared_sdl(), video_width, video_height,
                                            std::move(shared), std::move(options)));
  // Reached only when the presenter was made; a failure above leaves the window's GPU unset by
  // this call.
  sdl->set_gpu(presenter->shared_gpu());
  return presenter;
}

Status SdlWindowLibrary::attach_menu_bar(AppWindow& window, std::shared_ptr<MenuBar> bar) {
  SdlAppWindow* sdl = as_sdl(window);
  if (sdl == nullptr) return Error("not a Win32 window");
  TAVREN_RETURN_IF_ERROR(injected_menu_bar_failure());
  // The menu is complete before the strip is touched, so a failed attachment leaves the strip as
  // it was.
  TAVREN_ASSIGN_OR_RETURN(auto menu, attach_window_menu(*sdl, std::move(bar), menu_events()));
  sdl->strip()->attach(std::move(menu));
  return success();
}

Result<std::shared_ptr<const CustomCursor>> SdlWindowLibrary::create_cursor(
    const media::CursorImage& image) {
  // Computed in 64 bits and compared exactly: a 32 × 32 cursor needs 4096 bytes, no fewer and no
  // more.
  const uint64_t bytes = uint64_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || image.rgba.size() != bytes) {
    return Error(fmt::format("{} bytes are not {} × {} RGBA pixels", image.rgba.size(), image.width,
                             image.height));
  }
  // SDL copies the pixels into the system's pointer, so the surface may go at once.
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface(
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image.rgba.data()), image.width,
                                         image.height, 32, image.width * 4, SDL_PIXELFORMAT_RGBA32),
      SDL_FreeSurface);
  if (!surface) return Error(SDL_GetError());
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface.get(), image.hotspot_x, image.hotspot_y);
  if (cursor == nullptr) return Error(SDL_GetError());
  return std::shared_ptr<const CustomCursor>(std::make_shared<SdlCursor>(cursor));
}

std::vector<std::optional<DisplayRect>> SdlWindowLibrary::displays() const {
  std::vector<std::optional<DisplayRect>> out;
  // SDL returns a negative count on failure; the loop then doesn't run and the list is empty.
  const int count = SDL_GetNumVideoDisplays();
  for (int index = 0; index < count; ++index) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(index, &bounds) != 0) {
      // An unreadable display keeps its place as an empty entry, so positions in the result still
      // match SDL's display indexes.
      out.emplace_back();
    } else {
      // SDL's width and height become right and bottom edges, one past the last pixel: x 1920 with
      // width 1920 ends at 3840.
      out.push_back(DisplayRect{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h});
    }
  }
  return out;
}

std::shared_ptr<SdlAppWindow> SdlWindowLibrary::find(WindowId id) {
  for (const auto& weak : windows_) {
    // The lock holds the window while its id is compared and hands that same reference to the
    // caller. Expired entries are skipped here, not removed.
    if (auto window = weak.lock(); window && window->id() == id) return window;
  }
  return nullptr;
}

std::vector<std::shared_ptr<SdlAppWindow>> SdlWindowLibrary::windows() {
  // The list shrinks only here; without this step it would grow with every window made. The result
  // holds strong references, so the windows outlive the caller's walk through them.
  std::erase_if(windows_, [](const auto& weak) { return weak.expired(); });
  std::vector<std::shared_ptr<SdlAppWindow>> live;
  for (const auto& weak : windows_) {
    if (auto window = weak.lock()) live.push_back(std::move(window));
  }
  return live;
}

}  // namespace tavren::client
