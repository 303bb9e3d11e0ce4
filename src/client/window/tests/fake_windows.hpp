/*
 * Stands in for the window system in tests: windows, presenters and pointers that live in memory
 * and record what is asked of them in public fields. The library fake creates the windows and
 * presenters, hands ownership to the caller and keeps its own handles in `windows` and
 * `presenters`, so a test can inspect them afterwards. Data flows one way, from the handlers into
 * these records, while a test steers the answers through the `refuse_`, `fail_` and `_failure`
 * fields. Those switches are read at the time of each call, so they must be set before the step
 * they are meant to affect.
 */
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/present/presenter.hpp"
#include "client/window/menu/menu_model.hpp"
#include "client/window/system/window_library.hpp"

namespace tavren::client::testing {

// A pointer made from a picture, kept for the test to look at.
class FakeCursor final : public CustomCursor {
 public:
  explicit FakeCursor(media::CursorImage image) : image(std::move(image)) {}
  media::CursorImage image;
};

// A window that records what the handlers asked of it.
class FakeWindow final : public AppWindow {
 public:
  FakeWindow(WindowId id, PhysicalSize size) : inner(size), id_(id) {}

  WindowId id() const override { return id_; }
  PhysicalSize inner_size() const override { return inner; }
  double scale_factor() const override { return 1.0; }
  std::optional<DisplayRect> current_display() const override { return display; }
  std::optional<WindowFrame> frame() const override { return placed; }
  void set_title(const std::string& title) override { titles.push_back(title); }
  void request_redraw() override { ++redraw_requests; }
  bool is_fullscreen() const override { return fullscreen; }
  void set_fullscreen(bool on) override { fullscreen = on; }
  // The index outlives the full screen state: set_fullscreen(false) leaves `fullscreen_display` as
  // it was, so read it together with `fullscreen`.
  void set_fullscreen_on(size_t index) override {
    fullscreen = true;
    fullscreen_display = index;
  }
  // A refusal returns before `confined` is written, so the flag holds the last state that was
  // accepted, not the last one requested.
  Status confine_pointer(bool on) override {
    if (refuse_confine) return Error("the pointer cannot be confined here");
    confined = on;
    return success();
  }
  void grab_keyboard(bool on) override { keyboard_grabbed = on; }
  Status show_menu_bar(bool visible) override {
    if (refuse_menu_bar_visibility) return Error("the bar stays as it is here");
    menu_bar_visible = visible;
    return success();
  }
  // Each call adds an entry, even one that asks for the system's pointer: a null argument is
  // stored as a null entry. The size of `cursors` therefore counts the calls, and a test can tell
  // a window that went back to the ordinary pointer from one that was left alone.
  void set_cursor(std::shared_ptr<const CustomCursor> cursor) override {
    cursors.push_back(std::dynamic_pointer_cast<const FakeCursor>(cursor));
  }
  void set_cursor_visible(bool visible) override { cursor_visible.push_back(visible); }
  // The position is recorded first and the call then fails every time, so callers are exercised on
  // the path where the system refuses. The pointer does not move and no event follows; a test that
  // needs the system's report of a move has to send it itself.
  Status warp_pointer(double x, double y) override {
    warps.emplace_back(x, y);
    return Error("warping is refused here, and the viewer goes on all the same");
  }
  // The pointer set last: a custom one, or none for the system's ordinary one.
  const FakeCursor* shown_cursor() const {
    // Null has two causes here, no call at all or a last call with no custom pointer; check
    // `cursors` when the difference matters.
    return cursors.empty() ? nullptr : cursors.back().get();
  }

  PhysicalSize inner;
  std::optional<DisplayRect> display;
  std::optional<WindowFrame> placed;  // where the system has the window; unknown without one
  std::vector<std::string> titles;
  int redraw_requests = 0;
  bool fullscreen = false;
  std::optional<size_t> fullscreen_display;
  bool confined = false;
  bool refuse_confine = false;
  bool keyboard_grabbed = false;
  bool menu_bar_visible = true;
  bool refuse_menu_bar_visibility = false;
  std::vector<std::shared_ptr<const FakeCursor>> cursors;
  std::vector<bool> cursor_visible;
  std::vector<std::pair<double, double>> warps;

 private:
  WindowId id_;
};

// A presenter that keeps the frames and overlay lines it was given.
class FakePresenter final : public Presenter {
 public:
  const std::shared_ptr<SharedGpu>& shared_gpu() const override { return gpu_; }
  // The request is logged before anything is decided, so failed and zero-sized ones appear in
  // `resizes` too. A width or height of zero succeeds without touching `surface_`, even while
  // `fail_resizes` is set, so surface_size() keeps reporting the last real size.
  Status resize_surface(uint32_t width, uint32_t height) override {
    resizes.emplace_back(width, height);
    if (width == 0 || height == 0) return success();
    if (fail_resizes) return Error(*fail_resizes).context("the window surface");
    surface_ = {width, height};
    return success();
  }
  Status present_frame(const media::DecodedFrame& frame, const std::vector<std::string>& lines,
                       const ExtraDrawing&) override {
    // A failing present leaves no trace: the frame and its lines are not kept, the video size
    // stays, and `on_present` does not run.
    if (fail_presents) return Error("the surface is gone");
    // Runs before the frame is stored, so a callback that looks at `presented` does not find the
    // current frame there yet.
    if (on_present) on_present();
    presented.push_back(frame);
    overlay.push_back(lines);
    // The frame is a variant over several kinds of picture; each has a width and height, so one
    // generic visitor serves them all.
    video_ = std::visit([](const auto& f) { return std::pair{f.width, f.height}; }, frame);
    return success();
  }
  void repaint_chrome(const ExtraDrawing&) override { ++chrome_repaints; }
  // By default the callback runs inside this call. With `shows_later` it is queued until swap(),
  // which lets a test look at the state between presenting and showing.
  void after_shown(std::function<void()> shown) override {
    if (!shows_later) return shown();
    waiting_shown.push_back(std::move(shown));
  }
  // The swap of a presenter that shows later: what waited for the frame runs.
  void swap() {
    // The list is emptied before the first callback runs. One that registers another through
    // after_shown() then adds to a fresh list, to be run at the next swap, instead of growing the
    // vector being walked.
    for (const auto& shown : std::exchange(waiting_shown, {}))
      shown();
  }
  const SurfaceConfiguration& configuration() const override { return configuration_; }
  std::pair<uint32_t, uint32_t> surface_size() const override { return surface_; }
  std::pair<uint32_t, uint32_t> video_size() const override { return video_; }
  PresenterCounters counters() const override { return {}; }
  Result<std::vector<uint8_t>> read_surface_pixels() const override {
    return Error("nothing kept");
  }

  std::vector<media::DecodedFrame> presented;
  std::vector<std::vector<std::string>> overlay;
  std::vector<std::pair<uint32_t, uint32_t>> resizes;
  int chrome_repaints = 0;
  std::function<void()> on_present;  // runs inside each present, as its time passes
  // Frames go on screen at swap(), not when presented, as the viewer's windows do.
  bool shows_later = false;
  std::vector<std::function<void()>> waiting_shown;
  bool fail_presents = false;
  std::optional<std::string> fail_resizes;  // the cause of every resize's failure

 private:
  std::shared_ptr<SharedGpu> gpu_;
  SurfaceConfiguration configuration_;
  std::pair<uint32_t, uint32_t> surface_{1280, 720};
  // Until the first frame is presented the video counts as 1 by 1, so code that divides by its
  // size meets no zero.
  std::pair<uint32_t, uint32_t> video_{1, 1};
};

// The loop's side: windows of a given inner size, a menu bar that attaches or not.
class FakeWindowLibrary final : public WindowLibrary {
 public:
  Result<std::shared_ptr<AppWindow>> create_window(const WindowAttributes& attributes) override {
    // Checked before recording, so `made` lists just the windows that came into being.
    if (window_failure) return Error(*window_failure);
    made.push_back(attributes);
    // The attributes are already in `made` at this point, so ids start at 101 and go on with 102,
    // 103 and so forth.
    auto window = std::make_shared<FakeWindow>(WindowId(100 + made.size()),
                                               PhysicalSize{attributes.width, attributes.height});
    window->display = display;
    // The given position is the outer corner of the frame, so the far edges add both borders to
    // the inner size. The casts keep the sums signed, which a window at a negative position needs.
    // Without a position `placed` stays empty and frame() reports nothing.
    if (attributes.position) {
      const auto [x, y] = *attributes.position;
      const FrameInsets& b = borders;
      window->placed = WindowFrame{{x, y, x + int32_t(attributes.width) + b.left + b.right,
                                    y + int32_t(attributes.height) + b.top + b.bottom},
                                   b};
    }
    windows.push_back(window);
    return std::shared_ptr<AppWindow>(window);
  }
  Result<std::unique_ptr<Presenter>> create_presenter(AppWindow&, uint32_t, uint32_t,
                                                      std::shared_ptr<SharedGpu>,
                                                      PresenterOptions) override {
    if (presenter_failure) return Error(*presenter_failure);
    auto presenter = std::make_unique<FakePresenter>();
    // A borrowed pointer: the caller owns the presenter, and this entry dangles once the caller
    // destroys it.
    presenters.push_back(presenter.get());
    return std::unique_ptr<Presenter>(std::move(presenter));
  }
  Status attach_menu_bar(AppWindow&, std::shared_ptr<MenuBar> bar) override {
    if (refuse_menu_bar) return Error("the bar was refused");
    attached = std::move(bar);
    return success();
  }
  Result<std::shared_ptr<const CustomCursor>> create_cursor(
      const media::CursorImage& image) override {
    // Recorded before the refusal, unlike in create_window(), so refused attempts count as well.
    cursor_images.push_back(image);
    if (refuse_cursors) return Error("no such cursor here");
    return std::shared_ptr<const CustomCursor>(std::make_shared<FakeCursor>(image));
  }
  void exit() override { ++exits; }
  std::vector<std::optional<DisplayRect>> displays() const override { return display_list; }
  std::function<void()> waker() const override {
    // The lambda holds its own share of the counter, so a waker may outlive this library, and the
    // counter is atomic because wakes can come from other threads.
    return [wakes = wakes] { wakes->fetch_add(1); };
  }

  std::vector<WindowAttributes> made;
  std::vector<std::shared_ptr<FakeWindow>> windows;
  std::vector<FakePresenter*> presenters;
  // Copied into each window as it is created; a later change reaches new windows and leaves the
  // existing ones alone.
  std::optional<DisplayRect> display = DisplayRect{0, 0, 1920, 1080};
  FrameInsets borders{1, 20, 1, 5};  // the frame of a window made at a given place
  std::vector<std::optional<DisplayRect>> display_list = {DisplayRect{0, 0, 1920, 1080}};
  // How often the handlers' waker was called, from whichever thread.
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<MenuBar> attached;
  bool refuse_menu_bar = false;
  int exits = 0;
  std::vector<media::CursorImage> cursor_images;
  bool refuse_cursors = false;
  std::optional<std::string> window_failure;
  std::optional<std::string> presenter_failure;
};

}  // namespace tavren::client::testing
