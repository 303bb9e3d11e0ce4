#pragma once

#include <SDL.h>
#include <imgui.h>

#include <array>
#include <deque>
#include <optional>
#include <vector>

namespace tavren::desktop {

// ImGui 1.86 reads keys and buttons as held or not once a frame, so a key pressed and
// released between two frames (a quick tap, or a tool's) would go unseen, and of two presses
// between two frames it would see one. So a frame takes at most one press, of a key or a
// button: the press's release, and every input event after a second press, wait in order for
// the next frames. Nothing overtakes what waits: a click after typed keys lands after them,
// in the field the keys were typed into.
class InputPacing {
 public:
  // True when the event is kept for a later frame; events other than input never wait.
  bool defer(const SDL_Event& event);
  // Starts a frame: the held events that belong to it, in order.
  std::vector<SDL_Event> take();

 private:
  // A key by its scancode, a mouse button by its number made negative.
  using Input = int;

  bool must_wait(const SDL_Event& event) const;
  bool was_released(Input input) const;

  std::optional<Input> pressed_;       // this frame's one press
  std::optional<Uint16> pressed_mod_;  // the modifiers of that press, when a key's
  bool closed_ = false;                // a button pressed or released ends the frame's input
  std::vector<Input> released_;
  std::deque<SDL_Event> held_;
};

// The pointer as the input events handed to ImGui so far place it. ImGui 1.86's SDL backend
// reads the live pointer and buttons at each frame, which run ahead of events that still
// wait; this puts the events' own back.
class PointerState {
 public:
  // An event as ImGui is given it.
  void note(const SDL_Event& event);
  // After the backend's frame start: the position and buttons the events gave, once there
  // were any.
  void apply(ImGuiIO& io) const;

 private:
  bool seen_ = false;
  ImVec2 position_{-FLT_MAX, -FLT_MAX};
  std::array<bool, 3> down_{};  // left, right, middle, as ImGui numbers them
};

}  // namespace tavren::desktop
