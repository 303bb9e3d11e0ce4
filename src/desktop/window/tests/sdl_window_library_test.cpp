#include "desktop/window/sdl_window_library.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"

namespace tavren::desktop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the scripted app saw; it outlives the app, which the window library drops.
struct Seen {
  int frames = 0;
  int frames_before_wake = 0;
  int frames_at_wake = 0;
  std::vector<std::string> drops;
  Clock::duration repaint_delay{};
  Clock::duration wake_delay{};
  bool exited = false;
};

void push_drop(const char* path) {
  SDL_Event event{};
  event.type = SDL_DROPFILE;
  event.drop.file = SDL_strdup(path);
  SDL_PushEvent(&event);
}

// Drops two files at once and asks for a frame 200 ms on; then asks for nothing and has
// another thread wake it 300 ms later; then quits.
class ScriptedApp final : public WindowApp {
 public:
  ScriptedApp(std::shared_ptr<UiContext> ui, Seen& seen) : ui_(std::move(ui)), seen_(seen) {}

  void update(WindowControl& window) override {
    const auto now = Clock::now();
    ++seen_.frames;
    if (auto dropped = window.take_dropped_file()) seen_.drops.push_back(*dropped);
    if (step_ == 0) {
      push_drop("/tmp/first.tavren");
      push_drop("/tmp/second.tavren");
      window.repaint_after(200ms);
      asked_at_ = now;
      step_ = 1;
    } else if (step_ == 1 && now - asked_at_ < 190ms) {
      // Each frame asks again, as the launcher's frame does: a frame forgets the last's.
      window.repaint_after(std::chrono::ceil<std::chrono::milliseconds>(200ms - (now - asked_at_)));
    } else if (step_ == 1) {
      seen_.repaint_delay = now - asked_at_;
      seen_.frames_before_wake = seen_.frames;
      wake_at_ = now + 300ms;
      waker_ = std::jthread([ui = ui_, at = wake_at_] {
        // An outside wake at a set time is what is measured, so this one waits on the clock.
        std::this_thread::sleep_until(at);
        ui->request_repaint();
      });
      step_ = 2;
    } else if (step_ == 2 && now >= wake_at_) {
      seen_.wake_delay = now - wake_at_;
      seen_.frames_at_wake = seen_.frames;
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
      step_ = 3;
    }
  }
  void on_exit() override { seen_.exited = true; }

 private:
  std::shared_ptr<UiContext> ui_;
  Seen& seen_;
  int step_ = 0;
  Clock::time_point asked_at_;
  Clock::time_point wake_at_;
  std::jthread waker_;
};

// Makes an App with the window's UI context and what it records into.
template <typename App, typename Record>
class CreatorOf final : public AppCreator {
 public:
  explicit CreatorOf(Record& record) : record_(record) {}
  std::unique_ptr<WindowApp> create(CreationContext& context) override {
    return std::make_unique<App>(context.ui_context(), record_);
  }

 private:
  Record& record_;
};

// Runs the window offscreen with `creator`'s app until it quits.
Status run_offscreen(std::unique_ptr<AppCreator> creator) {
  tavren::testing::ScopedEnv env;
  env.set("SDL_VIDEODRIVER", "offscreen");
  WindowOptions options;
  options.title = "test";
  options.inner_size = {320, 240};
  options.min_inner_size = {320, 240};
  SdlWindowLibrary library;
#if defined(__SANITIZE_ADDRESS__)
  // The GL driver keeps what it allocates until it is unloaded, and then it is gone from the
  // stacks, so no suppression can name it.
  __lsan_disable();
#endif
  const Status ran = library.run("test", options, std::move(creator));
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  return ran;
}

TEST(SdlWindowLibrary, DrawsOnDropsDeadlinesAndWakesAndOtherwiseSleeps) {
  Seen seen;
  const Status ran = run_offscreen(std::make_unique<CreatorOf<ScriptedApp, Seen>>(seen));
  ASSERT_THAT(ran, tavren::testing::IsOk());
  EXPECT_TRUE(seen.exited);
  // The first file of a frame's drops only.
  EXPECT_EQ(seen.drops, std::vector<std::string>{"/tmp/first.tavren"});
  // The deadline's frame came, with no input to bring it; a loop that missed a deadline or a
  // wake would sleep for good, as it has no wait of its own, so the bounds only end a hang
  // and leave a loaded machine room.
  EXPECT_LT(seen.repaint_delay, 10s);
  // Then the loop slept until the wake (a frame or two for what came before may follow),
  // and the wake's frame came.
  EXPECT_LE(seen.frames_at_wake - seen.frames_before_wake, 3);
  EXPECT_LT(seen.wake_delay, 10s);
}

void push_key(SDL_EventType type, SDL_Scancode key, Uint16 mod) {
  SDL_Event event{};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = key;
  event.key.keysym.sym = SDL_GetKeyFromScancode(key);
  event.key.keysym.mod = mod;
  SDL_PushEvent(&event);
}

// Shift+Tab as xdotool sends it: Shift on its own, then Tab down, Shift up and Tab up
// arriving together. Pushed events leave SDL's own modifier state empty throughout, as a
// chord's release already in the queue leaves it by the time Tab is read.
class ChordApp final : public WindowApp {
 public:
  ChordApp(std::shared_ptr<UiContext>, std::vector<bool>& shift_with_tab)
      : shift_with_tab_(shift_with_tab) {}

  void update(WindowControl& window) override {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeysDown[SDL_SCANCODE_TAB]) shift_with_tab_.push_back(io.KeyShift);
    if (step_ == 0) {
      push_key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    } else if (step_ == 1) {
      push_key(SDL_KEYDOWN, SDL_SCANCODE_TAB, KMOD_LSHIFT);
      push_key(SDL_KEYUP, SDL_SCANCODE_LSHIFT, KMOD_NONE);
      push_key(SDL_KEYUP, SDL_SCANCODE_TAB, KMOD_NONE);
    } else if (step_ == 8) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    ++step_;
    window.repaint_after(std::chrono::milliseconds(5));
  }

 private:
  std::vector<bool>& shift_with_tab_;
  int step_ = 0;
};

TEST(SdlWindowLibrary, AKeyIsReadWithTheModifiersHeldWhenItWasPressed) {
  std::vector<bool> shift_with_tab;
  const Status ran =
      run_offscreen(std::make_unique<CreatorOf<ChordApp, std::vector<bool>>>(shift_with_tab));
  ASSERT_THAT(ran, tavren::testing::IsOk());
  EXPECT_EQ(shift_with_tab, std::vector<bool>{true});
}

}  // namespace
}  // namespace tavren::desktop
