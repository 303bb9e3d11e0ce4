#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "client/present/shared_gpu.hpp"
#include "client/window/system/loop_turn.hpp"
#include "client/window/system/loop_waker.hpp"
#include "client/window/system/sdl_modifiers.hpp"
#include "client/window/system/sdl_window_library.hpp"
#include "client/window/system/window_library.hpp"
#include "client/window_video.hpp"

namespace tavren::client {
namespace {

// Turns SDL's events into the viewer's window events. SDL reports neither a change of the
// modifiers nor a zero size on minimise (X11 keeps the window's size), and its window holds
// the menu bar's strip: all three are made up here.
class EventTranslator {
 public:
  EventTranslator(SdlWindowLibrary& library, EventLoopHandler& handler)
      : library_(library), handler_(handler) {}

  // Every event waiting; whether there was one.
  bool pump() {
    bool any = false;
    SDL_Event event;
    while (!library_.exit_requested() && SDL_PollEvent(&event) != 0) {
      any = true;
      translate(event);
    }
    return any;
  }

  // The redraws asked for since the last time; each window with a menu bar then runs one
  // frame of it, after its redraw has set the marks.
  bool deliver_redraws() {
    bool any = false;
    for (const auto& window : library_.windows()) {
      if (library_.exit_requested()) break;
      if (!window->take_redraw_request()) continue;
      any = true;
      send(*window, window_event::RedrawRequested{});
      if (WindowMenu* bar = window->strip()->bar()) bar->run_frame();
    }
    return any;
  }

 private:
  void send(SdlAppWindow& window, const WindowEvent& event) {
    handler_.window_event(library_, window.id(), event);
  }

  void translate(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        // A signal, or the last window gone: the loop ends as after a close.
        library_.exit();
        return;
      case SDL_WINDOWEVENT:
        if (auto window = library_.find(event.window.windowID)) window_changed(*window, event);
        return;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (auto window = library_.find(event.key.windowID)) key(*window, event);
        return;
      case SDL_MOUSEMOTION:
        if (auto window = library_.find(event.motion.windowID)) motion(*window, event);
        return;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (auto window = library_.find(event.button.windowID)) button(*window, event);
        return;
      case SDL_MOUSEWHEEL:
        if (auto window = library_.find(event.wheel.windowID)) wheel(*window, event);
        return;
      case SDL_TEXTINPUT:
        if (auto window = library_.find(event.text.windowID)) (void)offer_to_bar(*window, event);
        return;
      default:
        return;
    }
  }

  bool offer_to_bar(SdlAppWindow& window, const SDL_Event& event) {
    WindowMenu* bar = window.strip()->bar();
    return bar != nullptr && bar->offer(event);
  }

  void report_modifiers(SdlAppWindow& window, Modifiers now) {
    if (now == modifiers_) return;
    modifiers_ = now;
    send(window, window_event::ModifiersChanged{now});
  }

  void window_changed(SdlAppWindow& window, const SDL_Event& event) {
    (void)offer_to_bar(window, event);
    switch (event.window.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (!minimised(window)) send(window, window_event::Resized{window.inner_size()});
        return;
      case SDL_WINDOWEVENT_MINIMIZED:
        minimised_windows_.push_back(window.id());
        send(window, window_event::Resized{PhysicalSize{0, 0}});
        return;
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_MAXIMIZED:
        if (std::erase(minimised_windows_, window.id()) > 0) {
          send(window, window_event::Resized{window.inner_size()});
        }
        return;
      case SDL_WINDOWEVENT_CLOSE:
        send(window, window_event::CloseRequested{});
        return;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        send(window, window_event::Focused{true});
        report_modifiers(window, modifiers_from_sdl(uint16_t(SDL_GetModState())));
        return;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        send(window, window_event::Focused{false});
        return;
      case SDL_WINDOWEVENT_ENTER: {
        window.apply_pointer_look();
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        pointer_at(window, y, false);
        return;
      }
      case SDL_WINDOWEVENT_LEAVE:
        if (window.pointer_in_client) {
          window.pointer_in_client = false;
          send(window, window_event::PointerLeft{});
        }
        return;
      case SDL_WINDOWEVENT_EXPOSED:
        window.strip()->invalidate();
        send(window, window_event::Other{});
        return;
      default:
        send(window, window_event::Other{});
        return;
    }
  }

  bool minimised(const SdlAppWindow& window) const {
    return std::find(minimised_windows_.begin(), minimised_windows_.end(), window.id()) !=
           minimised_windows_.end();
  }

  void key(SdlAppWindow& window, const SDL_Event& event) {
    if (offer_to_bar(window, event)) return;
    report_modifiers(window, modifiers_from_sdl(event.key.keysym.mod));
    send(window, window_event::Key{int32_t(event.key.keysym.scancode), event.key.keysym.sym,
                                   event.type == SDL_KEYDOWN, event.key.repeat != 0, std::nullopt});
  }

  // The pointer over the window at logical row y: entering or leaving the client area as
  // it crosses the bar's strip, where a native bar would take it outside the window.
  void pointer_at(SdlAppWindow& window, int32_t y, bool taken_by_bar) {
    const bool in_client = !taken_by_bar && client_y(window, y) >= 0;
    if (in_client == window.pointer_in_client) return;
    window.pointer_in_client = in_client;
    if (in_client) {
      send(window, window_event::PointerEntered{});
    } else {
      send(window, window_event::PointerLeft{});
    }
  }

  double client_y(const SdlAppWindow& window, double y) const {
    return y * window.scale_factor() - double(window.strip()->top_strip());
  }

  void motion(SdlAppWindow& window, const SDL_Event& event) {
    const bool taken = offer_to_bar(window, event);
    pointer_at(window, event.motion.y, taken);
    if (taken) return;
    const double scale = window.scale_factor();
    send(window,
         window_event::PointerMoved{event.motion.x * scale, client_y(window, event.motion.y)});
  }

  void button(SdlAppWindow& window, const SDL_Event& event) {
    if (offer_to_bar(window, event)) return;
    send(window, window_event::Button{event.button.button, event.type == SDL_MOUSEBUTTONDOWN});
  }

  void wheel(SdlAppWindow& window, const SDL_Event& event) {
    if (offer_to_bar(window, event)) return;
    const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    // SDL's precise deltas are lines; it reports no pixel deltas.
    send(window, window_event::Wheel{double(event.wheel.preciseX * flip),
                                     double(event.wheel.preciseY * flip), false});
  }

  SdlWindowLibrary& library_;
  EventLoopHandler& handler_;
  Modifiers modifiers_;
  std::vector<WindowId> minimised_windows_;
};

// The loop's turns on SDL: its events, the windows' redraw requests and its wait.
class SdlLoopSource final : public LoopSource {
 public:
  SdlLoopSource(SdlWindowLibrary& library, EventLoopHandler& handler, LoopWaker& waker)
      : library_(library), events_(library, handler), waker_(waker) {}

  bool pump() override {
    waker_.taken();
    return events_.pump();
  }
  bool deliver_redraws() override { return events_.deliver_redraws(); }
  bool show_drawn() override {
    bool any = false;
    // Held here: an event delivered while a frame waits may close the window that holds it.
    for (const std::shared_ptr<SharedGpu>& gpu : window_gpus()) {
      any = gpu->swaps().show_all([this] { (void)pump(); }) || any;
    }
    return any;
  }
  bool redraw_pending() const override {
    const auto windows = library_.windows();
    return std::any_of(windows.begin(), windows.end(),
                       [](const auto& window) { return window->redraw_requested(); });
  }
  bool exit_requested() const override { return library_.exit_requested(); }
  void rest(std::chrono::milliseconds limit) override {
    const auto windows = library_.windows();
    waker_.rest(windows.empty() ? nullptr : windows.front()->sdl(), limit);
  }

 private:
  std::vector<std::shared_ptr<SharedGpu>> window_gpus() {
    std::vector<std::shared_ptr<SharedGpu>> gpus;
    for (const auto& window : library_.windows()) {
      const std::shared_ptr<SharedGpu>& gpu = window->gpu();
      if (gpu && std::find(gpus.begin(), gpus.end(), gpu) == gpus.end()) gpus.push_back(gpu);
    }
    return gpus;
  }

  SdlWindowLibrary& library_;
  EventTranslator events_;
  LoopWaker& waker_;
};

}  // namespace

Status run_event_loop(std::unique_ptr<EventLoopHandler> handler) {
  TAVREN_ASSIGN_OR_RETURN(auto video, WindowVideo::start());
  {
    const auto waker = std::make_shared<LoopWaker>();
    SdlWindowLibrary library(waker);
    SdlLoopSource source(library, *handler, *waker);
    handler->resumed(library);
    while (!library.exit_requested() && run_loop_turn(source, *handler, library)) {
    }
    // The viewer's windows and presenters go while the video still runs; nothing wakes a
    // loop that is gone.
    handler.reset();
    waker->close();
  }
  return success();
}

}  // namespace tavren::client
