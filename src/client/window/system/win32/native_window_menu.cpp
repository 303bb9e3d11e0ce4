#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "client/window/menu/window_menu.hpp"
#include "client/window/system/sdl_app_window.hpp"
#include "client/window/system/win32/native_menu.hpp"
#include "platform/files.hpp"

namespace tavren::client {
namespace {

class NativeWindowMenu;

// SDL keeps one message hook for the whole process: the attached bars are reached from it
// through this list, which it holds while any bar is attached. Main thread only, as SDL calls
// the hook from the thread that takes the window messages.
class MenuMessageRoute {
 public:
  static MenuMessageRoute& process() {
    static MenuMessageRoute route;
    return route;
  }
  void add(NativeWindowMenu* menu) {
    if (menus_.empty()) SDL_SetWindowsMessageHook(&MenuMessageRoute::on_message, this);
    menus_.push_back(menu);
  }
  void remove(NativeWindowMenu* menu) {
    std::erase(menus_, menu);
    if (menus_.empty()) SDL_SetWindowsMessageHook(nullptr, nullptr);
  }

 private:
  static void SDLCALL on_message(void* route, void* window, unsigned int message, Uint64 wparam,
                                 Sint64 lparam);

  std::vector<NativeWindowMenu*> menus_;
};

// The system's menu bar on one window: outside the client area, so it keeps no strip, draws
// nothing there and takes none of the window's events; the system tracks it and posts a
// WM_COMMAND for the chosen item, which SDL's message hook brings here.
class NativeWindowMenu final : public WindowMenu {
 public:
  NativeWindowMenu(std::shared_ptr<SDL_Window> window, HWND hwnd, NativeMenu menu,
                   MenuEventQueue& clicks)
      : window_(std::move(window)), hwnd_(hwnd), menu_(std::move(menu)), clicks_(clicks) {}
  ~NativeWindowMenu() override {
    MenuMessageRoute::process().remove(this);
    // The menu goes with this bar, not with the window.
    if (shown_) ::SetMenu(hwnd_, nullptr);
  }
  NativeWindowMenu(const NativeWindowMenu&) = delete;
  NativeWindowMenu& operator=(const NativeWindowMenu&) = delete;

  Status attach() {
    TAVREN_RETURN_IF_ERROR(set_shown(true), "attaching the menu bar");
    MenuMessageRoute::process().add(this);
    return success();
  }

  bool offer(const SDL_Event&) override { return false; }
  void run_frame() override { menu_.show_changed_marks(); }
  // The system paints its bar; a lost picture is the client area's, drawn again in full.
  void invalidate() override { lost_picture_ = true; }
  Status set_shown(bool shown) override;

  uint32_t top_strip() const override { return 0; }
  void paint(uint32_t, uint32_t) override { lost_picture_ = false; }
  bool changed() const override { return lost_picture_; }

  // A message SDL took from the window's queue: a click on this bar's menu is a WM_COMMAND
  // to its window from a menu (high word 0, no control).
  void take_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (hwnd != hwnd_ || message != WM_COMMAND || HIWORD(wparam) != 0 || lparam != 0) return;
    (void)menu_.click(LOWORD(wparam), clicks_);
  }

 private:
  std::shared_ptr<SDL_Window> window_;  // held, so that the menu leaves the window before it goes
  HWND hwnd_;
  NativeMenu menu_;
  MenuEventQueue& clicks_;
  bool shown_ = false;
  bool lost_picture_ = false;
};

void SDLCALL MenuMessageRoute::on_message(void* route, void* window, unsigned int message,
                                          Uint64 wparam, Sint64 lparam) {
  // Called for every message of the thread: a click is only queued here, and handled later.
  for (NativeWindowMenu* menu : static_cast<MenuMessageRoute*>(route)->menus_)
    menu->take_message(static_cast<HWND>(window), message, WPARAM(wparam), LPARAM(lparam));
}

Status NativeWindowMenu::set_shown(bool shown) {
  if (shown == shown_) return success();
  // The system takes the bar's rows from the client area, or gives them back; a window that
  // is not in full screen keeps its client area as it was, as the viewer asked for it.
  const bool windowed = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) == 0;
  int width = 0, height = 0;
  SDL_GetWindowSize(window_.get(), &width, &height);
  if (!::SetMenu(hwnd_, shown ? menu_.handle() : nullptr)) {
    return platform::last_os_error().context(shown ? "showing the menu bar"
                                                   : "taking the menu bar off");
  }
  shown_ = shown;
  if (windowed && width > 0 && height > 0) SDL_SetWindowSize(window_.get(), width, height);
  return success();
}

Result<HWND> win32_handle(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WINDOWS ||
      info.info.win.window == nullptr) {
    return Error("not a Win32 window");
  }
  return info.info.win.window;
}

}  // namespace

Result<std::unique_ptr<WindowMenu>> attach_window_menu(SdlAppWindow& window,
                                                       std::shared_ptr<const MenuBar> bar,
                                                       MenuEventQueue& clicks) {
  TAVREN_ASSIGN_OR_RETURN(NativeMenu menu, NativeMenu::build(*bar));
  TAVREN_ASSIGN_OR_RETURN(HWND hwnd, win32_handle(window.sdl()));
  auto attached =
      std::make_unique<NativeWindowMenu>(window.shared_sdl(), hwnd, std::move(menu), clicks);
  TAVREN_RETURN_IF_ERROR(attached->attach());
  return std::unique_ptr<WindowMenu>(std::move(attached));
}

}  // namespace tavren::client
