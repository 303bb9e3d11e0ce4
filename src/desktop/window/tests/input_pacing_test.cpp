#include "desktop/window/native/input_pacing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/window/native/window_zoom.hpp"

namespace tavren::desktop {
namespace {

SDL_Event key(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE, SDL_Keycode sym = 0) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.scancode = code;
  event.key.keysym.sym = sym != 0 ? sym : SDL_GetKeyFromScancode(code);
  event.key.keysym.mod = mod;
  return event;
}
SDL_Event down(SDL_Scancode code, Uint16 mod = KMOD_NONE) {
  return key(SDL_KEYDOWN, code, mod);
}
SDL_Event up(SDL_Scancode code, Uint16 mod = KMOD_NONE) {
  return key(SDL_KEYUP, code, mod);
}
SDL_Event text(const char* typed) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  SDL_strlcpy(event.text.text, typed, sizeof event.text.text);
  return event;
}
SDL_Event button(Uint32 type, int x, int y) {
  SDL_Event event{};
  event.type = type;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.x = x;
  event.button.y = y;
  return event;
}
SDL_Event motion(int x, int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = x;
  event.motion.y = y;
  return event;
}
SDL_Event window_event(Uint8 what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = what;
  return event;
}

// A short name for each event, to compare orders.
std::string name(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      return std::string("+") + SDL_GetScancodeName(event.key.keysym.scancode);
    case SDL_KEYUP:
      return std::string("-") + SDL_GetScancodeName(event.key.keysym.scancode);
    case SDL_TEXTINPUT:
      return std::string("'") + event.text.text + "'";
    case SDL_MOUSEBUTTONDOWN:
      return "click";
    case SDL_MOUSEBUTTONUP:
      return "unclick";
    case SDL_MOUSEMOTION:
      return "move";
    default:
      return "window";
  }
}

// Feeds a batch as the loop polls it, then draws frames until nothing waits: each frame's
// events, by name.
std::vector<std::vector<std::string>> frames_of(const std::vector<SDL_Event>& batch) {
  InputPacing pacing;
  std::vector<std::vector<std::string>> frames(1);
  for (const SDL_Event& event : batch) {
    if (!pacing.defer(event)) frames.back().push_back(name(event));
  }
  for (int frame = 0; frame < 100; ++frame) {
    std::vector<std::string> now;
    for (const SDL_Event& event : pacing.take())
      now.push_back(name(event));
    if (now.empty()) break;
    frames.push_back(now);
  }
  return frames;
}

using Frames = std::vector<std::vector<std::string>>;

TEST(InputPacing, EachFrameTakesOnePressAndNothingOvertakesWhatWaits) {
  // A space typed, then a letter: the space's release waits a frame, and so does all after.
  EXPECT_EQ(frames_of({down(SDL_SCANCODE_SPACE), text(" "), up(SDL_SCANCODE_SPACE),
                       down(SDL_SCANCODE_L), text("l"), up(SDL_SCANCODE_L)}),
            (Frames{{"+Space", "' '"}, {"-Space", "+L", "'l'", "-L"}}));
  // Letters typed plainly go as fast as they come.
  EXPECT_EQ(frames_of({down(SDL_SCANCODE_A), text("a"), up(SDL_SCANCODE_A), down(SDL_SCANCODE_B),
                       text("b"), up(SDL_SCANCODE_B)}),
            (Frames{{"+A", "'a'", "-A", "+B", "'b'", "-B"}}));
  // A whole chord in one batch: Ctrl, then N with it, each in a frame of its own.
  EXPECT_EQ(frames_of({down(SDL_SCANCODE_LCTRL, KMOD_LCTRL), down(SDL_SCANCODE_N, KMOD_LCTRL),
                       up(SDL_SCANCODE_N, KMOD_LCTRL), up(SDL_SCANCODE_LCTRL)}),
            (Frames{{"+Left Ctrl"}, {"+N"}, {"-N", "-Left Ctrl"}}));
  // Shift let go before Tab, as a tool sends Shift+Tab: Tab's frame ends with Shift held.
  EXPECT_EQ(frames_of({down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), down(SDL_SCANCODE_TAB, KMOD_LSHIFT),
                       up(SDL_SCANCODE_LSHIFT), up(SDL_SCANCODE_TAB)}),
            (Frames{{"+Left Shift"}, {"+Tab"}, {"-Left Shift", "-Tab"}}));
  // A key released is not pressed again in the same frame.
  EXPECT_EQ(frames_of({up(SDL_SCANCODE_TAB), down(SDL_SCANCODE_TAB)}),
            (Frames{{"-Tab"}, {"+Tab"}}));
}

// Typed keys that still wait keep a click behind them, and what follows a press or a release
// waits for the frame after it: text typed after clicking a field goes into that field.
TEST(InputPacing, AClickWaitsForTheKeysBeforeItAndEndsItsFrame) {
  EXPECT_EQ(frames_of({down(SDL_SCANCODE_SPACE), text(" "), up(SDL_SCANCODE_SPACE), text("b"),
                       motion(5, 5), button(SDL_MOUSEBUTTONDOWN, 5, 5),
                       button(SDL_MOUSEBUTTONUP, 5, 5), text("c")}),
            (Frames{{"+Space", "' '"}, {"-Space", "'b'", "move", "click"}, {"unclick"}, {"'c'"}}));
  // The pointer moving on after a release moves in the next frame: the release is made
  // where the button was.
  EXPECT_EQ(frames_of({button(SDL_MOUSEBUTTONDOWN, 9, 9), button(SDL_MOUSEBUTTONUP, 9, 9),
                       motion(1, 1), motion(2, 2)}),
            (Frames{{"click"}, {"unclick"}, {"move", "move"}}));
  // A second click waits for the next frame; so does a key pressed after one.
  EXPECT_EQ(frames_of({button(SDL_MOUSEBUTTONDOWN, 1, 1), button(SDL_MOUSEBUTTONUP, 1, 1),
                       button(SDL_MOUSEBUTTONDOWN, 1, 1), down(SDL_SCANCODE_TAB)}),
            (Frames{{"click"}, {"unclick"}, {"click"}, {"+Tab"}}));
  // Window events other than the pointer's own never wait.
  EXPECT_EQ(frames_of({down(SDL_SCANCODE_TAB), down(SDL_SCANCODE_TAB),
                       window_event(SDL_WINDOWEVENT_FOCUS_GAINED)}),
            (Frames{{"+Tab", "window"}, {"+Tab"}}));
}

TEST(InputPacing, ThePointerIsWhereItsEventsPutIt) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  PointerState pointer;
  io.MousePos = ImVec2(7.0f, 8.0f);
  io.MouseDown[0] = true;
  pointer.apply(io);
  EXPECT_EQ(io.MousePos.x, 7.0f) << "without events the backend's reading stands";
  EXPECT_TRUE(io.MouseDown[0]);

  // The live pointer has moved on to a later click; the events handed so far say here.
  pointer.note(motion(40, 50));
  pointer.note(button(SDL_MOUSEBUTTONDOWN, 41, 52));
  io.MousePos = ImVec2(300.0f, 400.0f);
  io.MouseDown[0] = false;
  pointer.apply(io);
  EXPECT_EQ(io.MousePos.x, 41.0f);
  EXPECT_EQ(io.MousePos.y, 52.0f);
  EXPECT_TRUE(io.MouseDown[0]);

  // Leaving while held is a drag; leaving after the release has no place.
  pointer.note(window_event(SDL_WINDOWEVENT_LEAVE));
  pointer.apply(io);
  EXPECT_EQ(io.MousePos.x, 41.0f);
  pointer.note(button(SDL_MOUSEBUTTONUP, -3, 60));
  pointer.note(window_event(SDL_WINDOWEVENT_LEAVE));
  pointer.apply(io);
  EXPECT_FALSE(io.MouseDown[0]);
  EXPECT_FALSE(ImGui::IsMousePosValid(&io.MousePos));
  ImGui::DestroyContext(context);
}

TEST(WindowZoom, TakesCtrlPlusMinusAndZeroInBrowserStepsWithinItsBounds) {
  const auto chord = [](SDL_Keycode sym, Uint16 mod) {
    return zoom_key(key(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN, mod, sym));
  };
  EXPECT_EQ(chord(SDLK_EQUALS, KMOD_LCTRL), ZoomKey::Larger);
  EXPECT_EQ(chord(SDLK_EQUALS, KMOD_RCTRL | KMOD_LSHIFT), ZoomKey::Larger);  // Ctrl+"+"
  EXPECT_EQ(chord(SDLK_PLUS, KMOD_LCTRL), ZoomKey::Larger);
  EXPECT_EQ(chord(SDLK_KP_PLUS, KMOD_LCTRL), ZoomKey::Larger);
  EXPECT_EQ(chord(SDLK_MINUS, KMOD_LCTRL), ZoomKey::Smaller);
  EXPECT_EQ(chord(SDLK_KP_MINUS, KMOD_LCTRL), ZoomKey::Smaller);
  EXPECT_EQ(chord(SDLK_0, KMOD_LCTRL), ZoomKey::Reset);
  EXPECT_EQ(chord(SDLK_EQUALS, KMOD_NONE), std::nullopt);
  EXPECT_EQ(chord(SDLK_EQUALS, KMOD_LCTRL | KMOD_LALT), std::nullopt);
  EXPECT_EQ(chord(SDLK_MINUS, KMOD_LCTRL | KMOD_LGUI), std::nullopt);
  EXPECT_EQ(chord(SDLK_n, KMOD_LCTRL), std::nullopt);
  EXPECT_EQ(zoom_key(key(SDL_KEYUP, SDL_SCANCODE_EQUALS, KMOD_LCTRL, SDLK_EQUALS)), std::nullopt);

  WindowZoom zoom;
  EXPECT_EQ(zoom.factor(), 1.0f);
  std::vector<float> larger;
  while (zoom.press(ZoomKey::Larger))
    larger.push_back(zoom.factor());
  EXPECT_EQ(larger, (std::vector<float>{1.1f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f}));
  EXPECT_TRUE(zoom.press(ZoomKey::Reset));
  EXPECT_FALSE(zoom.press(ZoomKey::Reset));
  while (zoom.press(ZoomKey::Smaller)) {
  }
  EXPECT_EQ(zoom.factor(), 0.5f);
  // Where the window's smallest size fits its display only up to 1.8 times.
  EXPECT_TRUE(zoom.press(ZoomKey::Reset));
  while (zoom.press(ZoomKey::Larger, 1.8f)) {
  }
  EXPECT_EQ(zoom.factor(), 1.75f);
}

// ImGui lays out in points and the renderer draws a point `zoom` pixels: the display, the
// framebuffer and the pointer.
TEST(WindowZoom, TheDisplayIsMeasuredInPoints) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  WindowZoom zoom;
  for (int i = 0; i < 4; ++i)
    zoom.press(ZoomKey::Larger);  // 175 %
  // The widths where points times the scale, in floating point, would fall short.
  for (float width : {1100.0f, 1101.0f, 1277.0f, 720.0f, 333.0f}) {
    io.DisplaySize = ImVec2(width, 720.0f);
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    io.MousePos = ImVec2(350.0f, 70.0f);
    zoom.apply(io);
    EXPECT_FLOAT_EQ(io.DisplaySize.x, width / 1.75f);
    EXPECT_EQ(int(io.DisplaySize.x * io.DisplayFramebufferScale.x), int(width)) << width;
    EXPECT_EQ(int(io.DisplaySize.y * io.DisplayFramebufferScale.y), 720);
    EXPECT_FLOAT_EQ(io.MousePos.x, 200.0f);
    EXPECT_FLOAT_EQ(io.MousePos.y, 40.0f);
  }
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  zoom.apply(io);
  EXPECT_FALSE(ImGui::IsMousePosValid(&io.MousePos));
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace tavren::desktop
