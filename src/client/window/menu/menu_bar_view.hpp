#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/present/shared_gpu.hpp"
#include "client/window/menu/menu_events.hpp"
#include "client/window/menu/menu_model.hpp"
#include "client/window/menu/window_menu.hpp"
#include "platform/error.hpp"

struct SDL_Window;
union SDL_Event;
struct ImGuiContext;

namespace tavren::client {

// A menu bar drawn into its window with the immediate-mode toolkit, standing in for a
// native one: it keeps a strip along the window's top outside the client area, opens its
// menus over the picture, turns a check item's mark over when it is clicked and then queues
// the click. The "&" of a text underlines the access letter; the shortcut after a tab is
// shown on the right. Main thread only.
class MenuBarView final : public WindowMenu {
 public:
  // The GPU context must be current on `window`.
  static Result<std::unique_ptr<MenuBarView>> create(SDL_Window* window,
                                                     std::shared_ptr<const MenuBar> bar,
                                                     std::shared_ptr<SharedGpu> gpu,
                                                     MenuEventQueue& clicks);
  ~MenuBarView() override;
  MenuBarView(const MenuBarView&) = delete;
  MenuBarView& operator=(const MenuBarView&) = delete;

  // One of the window's events, before the viewer sees it: true when the bar takes it (the
  // pointer over the bar or a menu open, as a native bar captures it then).
  bool offer(const SDL_Event& event) override;
  // One frame of the bar: reads the input since the last one and the items' marks.
  void run_frame() override;
  void invalidate() override { invalidated_ = true; }
  // The window's strip stops drawing a hidden bar; the bar itself has nothing to change.
  Status set_shown(bool) override { return success(); }
  bool menu_open() const { return menu_open_; }

  uint32_t top_strip() const override { return strip_; }
  void paint(uint32_t drawable_width, uint32_t drawable_height) override;
  bool changed() const override;

 private:
  MenuBarView(SDL_Window* window, std::shared_ptr<const MenuBar> bar,
              std::shared_ptr<SharedGpu> gpu, MenuEventQueue& clicks);
  Status start();
  static constexpr size_t kButtons = 3;  // the toolkit's left, right and middle

  void follow_pointer(const SDL_Event& event);
  bool takes_pointer(int32_t y) const;
  bool take_button(uint8_t button, bool pressed, int32_t y);
  void draw_bar();
  void draw_menu(const Submenu& menu, const std::string& path, bool in_bar);
  void draw_item(const MenuItem& item);

  SDL_Window* window_;
  std::shared_ptr<const MenuBar> bar_;
  std::shared_ptr<SharedGpu> gpu_;
  MenuEventQueue& clicks_;
  ImGuiContext* context_ = nullptr;
  bool input_started_ = false;
  bool renderer_started_ = false;
  uint32_t strip_ = 0;
  bool menu_open_ = false;
  float pointer_x_ = -3.4e38f;  // off the window until it moves in
  float pointer_y_ = -3.4e38f;
  std::array<bool, kButtons> buttons_down_{};
  std::array<bool, kButtons> buttons_pressed_{};  // since the last frame
  uint32_t bar_buttons_ = 0;                      // buttons pressed on the bar, still held
  uint32_t host_buttons_ = 0;                     // buttons pressed on the picture, still held
  bool has_frame_ = false;
  uint64_t frame_signature_ = 0;
  uint64_t painted_signature_ = 0;
  bool invalidated_ = true;
};

}  // namespace tavren::client
