#include "desktop/window/native/input_pacing.hpp"

#include <algorithm>
#include <utility>

namespace tavren::desktop {
namespace {

bool is_key(const SDL_Event& event) {
  return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
}

bool is_input(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      return true;
    case SDL_WINDOWEVENT:
      // The pointer leaving the window stays in order with its motions.
      return event.window.event == SDL_WINDOWEVENT_ENTER ||
             event.window.event == SDL_WINDOWEVENT_LEAVE;
    default:
      return false;
  }
}

// Letters and digits typed plainly reach a field as text; only the keys ImGui and the
// shortcuts read as keys are paced, so that typing stays as fast as it comes.
bool paced(const SDL_Event& event) {
  const SDL_Scancode key = event.key.keysym.scancode;
  const bool modified = (event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0;
  return modified || key < SDL_SCANCODE_A || key > SDL_SCANCODE_0;
}

int button_of(const SDL_Event& event) {
  return -int(event.button.button);
}

// ImGui's numbers for SDL's buttons; -1 for the others.
int imgui_button(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

bool InputPacing::was_released(Input input) const {
  return std::find(released_.begin(), released_.end(), input) != released_.end();
}

// A second press waits, and so does the release of this frame's press; what was released
// this frame is pressed again on the next, or ImGui would see it held throughout. A release
// that changes the modifiers after this frame's key press waits too: ImGui reads the press
// with the modifiers left at the frame's end, and a tool's Shift+Tab lets Shift go first.
bool InputPacing::must_wait(const SDL_Event& event) const {
  if (is_key(event)) {
    if (!paced(event)) return false;
    const Input key = event.key.keysym.scancode;
    if (event.type == SDL_KEYDOWN) return pressed_ || was_released(key);
    return pressed_ == key || (pressed_mod_ && event.key.keysym.mod != *pressed_mod_);
  }
  if (event.type == SDL_MOUSEBUTTONDOWN) return pressed_ || was_released(button_of(event));
  if (event.type == SDL_MOUSEBUTTONUP) return pressed_ == button_of(event);
  return false;
}

bool InputPacing::defer(const SDL_Event& event) {
  if (!is_input(event)) return false;
  if (!held_.empty() || closed_ || must_wait(event)) {
    held_.push_back(event);
    return true;
  }
  if (is_key(event) && paced(event)) {
    if (event.type == SDL_KEYDOWN) {
      pressed_ = event.key.keysym.scancode;
      pressed_mod_ = event.key.keysym.mod;
    } else {
      released_.push_back(event.key.keysym.scancode);
    }
  } else if (event.type == SDL_MOUSEBUTTONDOWN) {
    // Whatever follows a click belongs to what was clicked: a field it focuses takes the
    // text typed after it, which ImGui would otherwise give the field focused before.
    pressed_ = button_of(event);
    closed_ = true;
  } else if (event.type == SDL_MOUSEBUTTONUP) {
    // ImGui sees one pointer place a frame: a move after the release would carry the release
    // off the button it was made on.
    released_.push_back(button_of(event));
    closed_ = true;
  }
  return false;
}

std::vector<SDL_Event> InputPacing::take() {
  pressed_.reset();
  pressed_mod_.reset();
  closed_ = false;
  released_.clear();
  std::vector<SDL_Event> now;
  std::deque<SDL_Event> waiting = std::exchange(held_, {});
  for (const SDL_Event& event : waiting) {
    if (!defer(event)) now.push_back(event);
  }
  return now;
}

void PointerState::note(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      seen_ = true;
      position_ = ImVec2(float(event.motion.x), float(event.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      seen_ = true;
      position_ = ImVec2(float(event.button.x), float(event.button.y));
      const int button = imgui_button(event.button.button);
      if (button >= 0) down_[size_t(button)] = event.type == SDL_MOUSEBUTTONDOWN;
      break;
    }
    case SDL_WINDOWEVENT:
      // A drag goes on outside the window, which holds the pointer while a button is down.
      if (event.window.event == SDL_WINDOWEVENT_LEAVE &&
          std::none_of(down_.begin(), down_.end(), [](bool down) { return down; })) {
        position_ = ImVec2(-FLT_MAX, -FLT_MAX);
      }
      break;
    default:
      break;
  }
}

void PointerState::apply(ImGuiIO& io) const {
  if (!seen_) return;
  io.MousePos = position_;
  for (size_t i = 0; i < down_.size(); ++i)
    io.MouseDown[i] = down_[i];
}

}  // namespace tavren::desktop
