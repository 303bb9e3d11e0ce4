#pragma once

#include <memory>
#include <vector>

#include "client/window/system/loop_waker.hpp"
#include "client/window/system/sdl_app_window.hpp"
#include "client/window/system/window_library.hpp"

namespace tavren::client {

// The window library on SDL: OpenGL windows, their presenters and menu bars.
class SdlWindowLibrary final : public WindowLibrary {
 public:
  explicit SdlWindowLibrary(std::shared_ptr<LoopWaker> waker) : waker_(std::move(waker)) {}

  Result<std::shared_ptr<AppWindow>> create_window(const WindowAttributes& attributes) override;
  Result<std::unique_ptr<Presenter>> create_presenter(AppWindow& window, uint32_t video_width,
                                                      uint32_t video_height,
                                                      std::shared_ptr<SharedGpu> shared,
                                                      PresenterOptions options) override;
  Status attach_menu_bar(AppWindow& window, std::shared_ptr<MenuBar> bar) override;
  Result<std::shared_ptr<const CustomCursor>> create_cursor(
      const media::CursorImage& image) override;
  void exit() override { exit_requested_ = true; }
  std::vector<std::optional<DisplayRect>> displays() const override;
  std::function<void()> waker() const override {
    return [waker = waker_] { waker->wake(); };
  }

  bool exit_requested() const { return exit_requested_; }
  // The window with this id that the viewer still holds, or null.
  std::shared_ptr<SdlAppWindow> find(WindowId id);
  // Every window the viewer still holds, in the order they were made.
  std::vector<std::shared_ptr<SdlAppWindow>> windows();

 private:
  std::shared_ptr<LoopWaker> waker_;
  std::vector<std::weak_ptr<SdlAppWindow>> windows_;
  bool exit_requested_ = false;
};

}  // namespace tavren::client
