#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "client/present/shared_gpu.hpp"
#include "client/present/window_chrome.hpp"
#include "client/window/menu/window_menu.hpp"
#include "client/window/system/app_window.hpp"

struct SDL_Window;
struct SDL_Cursor;

namespace tavren::client {

// A window's own strip: its menu bar once one is attached; nothing (no strip) before.
class MenuStrip final : public WindowChrome {
 public:
  void attach(std::unique_ptr<WindowMenu> bar) { bar_ = std::move(bar); }
  // The bar while it is shown; a hidden bar keeps its state and takes no strip and no event.
  WindowMenu* bar() const { return hidden_ ? nullptr : bar_.get(); }
  bool has_bar() const { return bar_ != nullptr; }
  // Fails, leaving the bar as it was, when the window system refuses the change.
  Status set_hidden(bool hidden);
  // The window's picture was lost: show it again at the next chance.
  void invalidate();

  uint32_t top_strip() const override { return bar() != nullptr ? bar_->top_strip() : 0; }
  void paint(uint32_t drawable_width, uint32_t drawable_height) override;
  bool changed() const override { return bar() != nullptr ? bar_->changed() : lost_picture_; }

 private:
  std::unique_ptr<WindowMenu> bar_;
  bool hidden_ = false;
  bool lost_picture_ = false;
};

// A pointer made by SDL from an RGBA picture.
class SdlCursor final : public CustomCursor {
 public:
  explicit SdlCursor(SDL_Cursor* cursor) : cursor_(cursor) {}
  ~SdlCursor() override;
  SdlCursor(const SdlCursor&) = delete;
  SdlCursor& operator=(const SdlCursor&) = delete;
  SDL_Cursor* sdl() const { return cursor_; }

 private:
  SDL_Cursor* cursor_;
};

// A viewer window on SDL: an OpenGL window whose client area is its drawable less the
// strip its menu bar keeps.
class SdlAppWindow final : public AppWindow {
 public:
  explicit SdlAppWindow(std::shared_ptr<SDL_Window> window);

  WindowId id() const override { return id_; }
  PhysicalSize inner_size() const override;
  double scale_factor() const override;
  std::optional<DisplayRect> current_display() const override;
  std::optional<WindowFrame> frame() const override;
  void set_title(const std::string& title) override;
  void request_redraw() override { redraw_pending_ = true; }
  bool is_fullscreen() const override;
  void set_fullscreen(bool on) override;
  void set_fullscreen_on(size_t display) override;
  Status confine_pointer(bool on) override;
  void grab_keyboard(bool on) override;
  Status show_menu_bar(bool visible) override;
  // SDL has one pointer for all windows: a window's own takes effect while the pointer is
  // over it, and again each time the pointer comes in (apply_pointer_look).
  void set_cursor(std::shared_ptr<const CustomCursor> cursor) override;
  void set_cursor_visible(bool visible) override;
  Status warp_pointer(double x, double y) override;
  // Shows this window's pointer now: the pointer is over it.
  void apply_pointer_look() const;

  SDL_Window* sdl() const { return window_.get(); }
  const std::shared_ptr<SDL_Window>& shared_sdl() const { return window_; }
  const std::shared_ptr<MenuStrip>& strip() const { return strip_; }
  // The GPU context its presenter draws with, once it has one.
  const std::shared_ptr<SharedGpu>& gpu() const { return gpu_; }
  void set_gpu(std::shared_ptr<SharedGpu> gpu) { gpu_ = std::move(gpu); }

  // Takes the redraw request, if there is one.
  bool take_redraw_request() { return std::exchange(redraw_pending_, false); }
  bool redraw_requested() const { return redraw_pending_; }

  // Where the pointer was last reported: in the client area or not (over the bar, outside).
  bool pointer_in_client = false;

 private:
  std::shared_ptr<SDL_Window> window_;  // first, so that the strip's bar goes before it
  std::shared_ptr<MenuStrip> strip_ = std::make_shared<MenuStrip>();
  std::shared_ptr<SharedGpu> gpu_;
  WindowId id_ = 0;
  bool redraw_pending_ = false;
  std::shared_ptr<const CustomCursor> cursor_;
  bool cursor_visible_ = true;
};

}  // namespace tavren::client
