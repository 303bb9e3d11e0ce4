/*
 * Carries out the viewer's window operations on an SDL window and keeps the menu bar's strip out
 * of the client area. Callers work in physical pixels below the strip, while SDL places and sizes
 * windows in logical units, so most geometry here goes through scale_factor() and top_strip(). A
 * hidden or missing bar counts as a strip of 0. The pointer's look is stored per window and handed
 * to SDL when the pointer is over that window.
 */
#include "client/window/system/sdl_app_window.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "client/window/system/x11_window_title.hpp"

namespace tavren::client {

// Without a bar the loss is kept in lost_picture_, which changed() reports until the next paint().
void MenuStrip::invalidate() {
  if (bar_) {
    bar_->invalidate();
  } else {
    lost_picture_ = true;
  }
}

void MenuStrip::paint(uint32_t drawable_width, uint32_t drawable_height) {
  lost_picture_ = false;
  if (WindowMenu* shown = bar()) shown->paint(drawable_width, drawable_height);
}

Status MenuStrip::set_hidden(bool hidden) {
  if (!bar_) return Error("the window has no menu bar");
  TAVREN_RETURN_IF_ERROR(bar_->set_shown(!hidden));
  // Set only once the bar has accepted the change, so that top_strip() keeps matching what is on
  // screen after a refusal.
  hidden_ = hidden;
  return success();
}

SdlCursor::~SdlCursor() {
  // SDL falls back to its default pointer when the current one is freed.
  SDL_FreeCursor(cursor_);
}

// The id is asked through window_, which is declared before id_ and so already set; the parameter
// is null once moved from.
SdlAppWindow::SdlAppWindow(std::shared_ptr<SDL_Window> window)
    : window_(std::move(window)), id_(SDL_GetWindowID(window_.get())) {}

// A drawable of 1600x1200 with a strip of 40 gives 1600x1160. A window shorter than its strip
// gives height 0, where the unsigned conversion would otherwise turn a negative height into a huge
// one.
PhysicalSize SdlAppWindow::inner_size() const {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window_.get(), &width, &height);
  const auto strip = int(strip_->top_strip());
  return {uint32_t(std::max(width, 0)), uint32_t(std::max(height - strip, 0))};
}

// Physical over logical width: 2400 over 1600 gives 1.5. A width of 0 on either side gives 1.0, so
// callers never divide by zero.
double SdlAppWindow::scale_factor() const {
  int logical = 0, logical_height = 0, physical = 0, physical_height = 0;
  SDL_GetWindowSize(window_.get(), &logical, &logical_height);
  SDL_GL_GetDrawableSize(window_.get(), &physical, &physical_height);
  return logical > 0 && physical > 0 ? double(physical) / double(logical) : 1.0;
}

std::optional<DisplayRect> SdlAppWindow::current_display() const {
  const int index = SDL_GetWindowDisplayIndex(window_.get());
  SDL_Rect bounds{};
  if (index < 0 || SDL_GetDisplayBounds(index, &bounds) != 0) return std::nullopt;
  return DisplayRect{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
}

std::optional<WindowFrame> SdlAppWindow::frame() const {
  if ((SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_SHOWN) == 0) return std::nullopt;
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(window_.get(), &x, &y);
  SDL_GetWindowSize(window_.get(), &width, &height);
  // A system that keeps no frame, or does not tell its size, counts as none.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_.get(), &top, &left, &bottom, &right) != 0) {
    top = left = bottom = right = 0;
  }
  WindowFrame frame;
  // SDL's position is that of the content, without the frame, so the borders are added outwards.
  // Content of 800x600 at (100, 130), with a top border of 30 and 8 on the other sides, gives (92,
  // 100, 908, 738).
  frame.outer = {x - left, y - top, x + width + right, y + height + bottom};
  frame.borders = {left, top, right, bottom};
  // The strip is kept in physical pixels and the rest of the frame in logical ones: 45 at a scale
  // of 1.5 becomes 30.
  frame.strip = int32_t(std::lround(double(strip_->top_strip()) / std::max(scale_factor(), 1e-3)));
  return frame;
}

void SdlAppWindow::set_title(const std::string& title) {
  SDL_SetWindowTitle(window_.get(), title.c_str());
  write_utf8_title(window_.get(), title);
}

bool SdlAppWindow::is_fullscreen() const {
  // SDL's desktop full-screen flag contains this bit, so the test covers the borderless mode set
  // below.
  return (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SdlAppWindow::set_fullscreen(bool on) {
  SDL_SetWindowFullscreen(window_.get(), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void SdlAppWindow::set_fullscreen_on(size_t display) {
  const int index = int(display);
  if (SDL_GetWindowDisplayIndex(window_.get()) != index) {
    // A full-screen window keeps its display: it leaves full screen to move.
    SDL_SetWindowFullscreen(window_.get(), 0);
    // The macro packs the display's index into the coordinate. The move must come before full
    // screen, which takes the display the window is on.
    SDL_SetWindowPosition(window_.get(), int(SDL_WINDOWPOS_CENTERED_DISPLAY(index)),
                          int(SDL_WINDOWPOS_CENTERED_DISPLAY(index)));
  }
  SDL_SetWindowFullscreen(window_.get(), SDL_WINDOW_FULLSCREEN_DESKTOP);
}

Status SdlAppWindow::confine_pointer(bool on) {
  SDL_SetWindowMouseGrab(window_.get(), on ? SDL_TRUE : SDL_FALSE);
  // SDL's setter returns nothing, so the state is read back to notice a refusal.
  if ((SDL_GetWindowMouseGrab(window_.get()) == SDL_TRUE) != on) {
    return Error(fmt::format("the window system did not {} the pointer: {}",
                             on ? "confine" : "release", SDL_GetError()));
  }
  return success();
}

void SdlAppWindow::grab_keyboard(bool on) {
  SDL_SetWindowKeyboardGrab(window_.get(), on ? SDL_TRUE : SDL_FALSE);
}

Status SdlAppWindow::show_menu_bar(bool visible) {
  TAVREN_RETURN_IF_ERROR(strip_->set_hidden(!visible));
  // The strip's rows change hands at once; the window system's resize follows.
  strip_->invalidate();
  return success();
}

void SdlAppWindow::set_cursor(std::shared_ptr<const CustomCursor> cursor) {
  cursor_ = std::move(cursor);
  if (SDL_GetMouseFocus() == window_.get()) apply_pointer_look();
}

void SdlAppWindow::set_cursor_visible(bool visible) {
  cursor_visible_ = visible;
  if (SDL_GetMouseFocus() == window_.get()) apply_pointer_look();
}

void SdlAppWindow::apply_pointer_look() const {
  // No cursor, or one that SDL did not make, leaves null here and shows the default pointer.
  const auto* own = dynamic_cast<const SdlCursor*>(cursor_.get());
  SDL_SetCursor(own != nullptr ? own->sdl() : SDL_GetDefaultCursor());
  SDL_ShowCursor(cursor_visible_ ? SDL_ENABLE : SDL_DISABLE);
}

Status SdlAppWindow::warp_pointer(double x, double y) {
  const double scale = std::max(scale_factor(), 1e-3);
  const double strip = double(strip_->top_strip());
  // Reverses the mapping from window to client area: at a scale of 1.5 with a strip of 45, client
  // (300, 150) becomes logical (200, 130).
  SDL_WarpMouseInWindow(window_.get(), int(std::lround(x / scale)),
                        int(std::lround((y + strip) / scale)));
  return success();
}

}  // namespace tavren::client
