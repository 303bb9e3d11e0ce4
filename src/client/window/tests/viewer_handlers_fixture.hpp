#pragma once

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/input/tests/stand_in_hook.hpp"
#include "client/session/session_handles.hpp"
#include "client/window/app/viewer_app.hpp"
#include "client/window/app/viewer_handlers.hpp"
#include "client/window/tests/fake_windows.hpp"
#include "env/log.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client::testing {

// A key event as the host gets it.
inline protocol::InputEvent key(uint32_t code, bool pressed) {
  return protocol::InputEvent{protocol::input::Key{code, pressed}};
}

// A viewer window state on fake windows, with its session's queues in reach and its own
// preference cells and settings folder.
class ViewerHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("APPDATA", (dir_ / "roaming").string())
        .set("LOCALAPPDATA", (dir_ / "local").string())
        .set("ProgramData", (dir_ / "programdata").string());
    auto [commands, command_receiver] = SessionCommandQueue::make();
    auto [inputs, input_receiver] = InputEventQueue::make();
    session_->command_sender.replace(std::move(commands));
    session_->input_sender.replace(std::move(inputs));
    commands_.emplace(std::move(command_receiver));
    inputs_.emplace(std::move(input_receiver));
  }

  ViewerApp& make_app(bool with_session = true, StartNetwork starter = {},
                      std::optional<DemoSource> demo = std::nullopt) {
    ViewerAppSetup setup;
    setup.title = "Tavren \u2014 desk-1";
    setup.width = 1280;
    setup.height = 720;
    if (with_session) setup.session = session_;
    setup.start_network = std::move(starter);
    setup.demo = std::move(demo);
    app_.emplace(std::move(setup), prefs_, client_settings::SettingsEnv{}, [this] { return now_; });
    app_->menu_bar().use_clicks(clicks_);
    app_->keys().use_hook(hook_);
    return *app_;
  }

  ViewerApp& resumed_app(bool with_session = true) {
    make_app(with_session);
    handle_resumed(*app_, loop_);
    return *app_;
  }

  FakeWindow& main_window() { return *loop_.windows.front(); }
  FakePresenter& main_presenter() { return *loop_.presenters.front(); }

  void event(const WindowEvent& e) { handle_window_event(*app_, loop_, main_window().id(), e); }

  std::vector<SessionCommand> commands() {
    std::vector<SessionCommand> out;
    while (auto command = commands_->try_receive())
      out.push_back(std::move(*command));
    return out;
  }
  std::vector<protocol::InputEvent> inputs() {
    std::vector<protocol::InputEvent> out;
    while (auto input = inputs_->try_receive())
      out.push_back(std::move(*input));
    return out;
  }

  // The click as the bar makes it: a check item's mark turned over, then the event.
  void click(const MenuItem& item) {
    if (item.kind() == MenuItemKind::Check) MenuItem(item).set_checked(!item.is_checked());
    handle_menu_event(*app_, item.id());
  }

  void advance(std::chrono::milliseconds by) { now_ += by; }

  // Keys as the window library reports them, to the main window or to the window `window`.
  void press(SDL_Scancode code, WindowId window = 0) { key_event(code, true, window); }
  void release(SDL_Scancode code, WindowId window = 0) { key_event(code, false, window); }
  void key_event(SDL_Scancode code, bool pressed, WindowId window) {
    handle_window_event(*app_, loop_, window == 0 ? main_window().id() : window,
                        window_event::Key{int32_t(code), 0, pressed, false, std::nullopt});
  }
  void hold(Modifiers modifiers) { event(window_event::ModifiersChanged{modifiers}); }
  void redraw() { event(window_event::RedrawRequested{}); }
  // The main window in front, in full screen through F11, with what that sent forgotten.
  void enter_full_screen() {
    resumed_app();
    event(window_event::Focused{true});
    press(SDL_SCANCODE_F11);
    release(SDL_SCANCODE_F11);
    (void)inputs();
  }
  // The keys a person presses for a combination: the modifiers first, each reported.
  void chord(std::vector<SDL_Scancode> keys) {
    Modifiers held;
    for (const SDL_Scancode code : keys) {
      press(code);
      held.ctrl = held.ctrl || code == SDL_SCANCODE_LCTRL || code == SDL_SCANCODE_RCTRL;
      held.alt = held.alt || code == SDL_SCANCODE_LALT;
      held.shift = held.shift || code == SDL_SCANCODE_LSHIFT;
      held.logo = held.logo || code == SDL_SCANCODE_LGUI || code == SDL_SCANCODE_RGUI;
      hold(held);
    }
  }

  // A window for an additional host monitor, as the tick would open it.
  FakePresenter& add_monitor_window(WindowId id, uint16_t monitor) {
    MonitorWindow window;
    window.window = std::make_shared<FakeWindow>(id, PhysicalSize{640, 480});
    auto presenter = std::make_unique<FakePresenter>();
    FakePresenter& kept = *presenter;
    window.presenter = std::move(presenter);
    window.monitor_id = monitor;
    app_->monitors().add(std::move(window));
    return kept;
  }

  tavren::testing::TempDir dir_;
  tavren::testing::ScopedEnv env_;
  ViewerPrefs prefs_;
  std::shared_ptr<SessionHandles> session_ = std::make_shared<SessionHandles>();
  std::optional<SessionCommandQueue::Receiver> commands_;
  std::optional<InputEventQueue::Receiver> inputs_;
  FakeWindowLibrary loop_;
  MenuEventQueue clicks_;
  KeyboardHook hook_{[] { return success(); }, no_system_hook()};
  TimePoint now_ = TimePoint{} + std::chrono::hours(1);
  log::Capture log_;
  std::optional<ViewerApp> app_;
};

}  // namespace tavren::client::testing
