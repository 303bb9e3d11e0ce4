#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/present/fit_geometry.hpp"
#include "client/present/shared_gpu.hpp"
#include "client/present/surface_configuration.hpp"
#include "client/present/surface_format.hpp"
#include "client/present/window_chrome.hpp"
#include "media/decode/decoded_frame.hpp"
#include "platform/error.hpp"

struct SDL_Window;

namespace tavren::client {

class TextureImporter;

// What a window's own drawing (the full-screen menu) records into: the shared device, and
// the frame's target, drawn after the overlay and before the frame is presented.
struct DrawTarget {
  const SharedGpu& gpu;
  unsigned int framebuffer;  // the GL framebuffer name
  uint32_t width;
  uint32_t height;
  SurfaceFormat format;
};
using ExtraDrawing = std::function<void(const DrawTarget&)>;

struct PresenterOptions {
  // The viewer's present-mode preference: whether immediate presentation was asked for.
  // Read each time the surface is configured.
  std::function<bool()> immediate_requested;
  // Opens decoder textures by shared handle; without one, a GPU frame is refused.
  std::shared_ptr<TextureImporter> importer;
  // What the surface offers, when not this machine's GL.
  std::optional<std::vector<SurfaceFormat>> offered_formats;
  std::optional<std::vector<SurfacePresentMode>> offered_present_modes;
  // Whether P010 planes may be used, when not the device's own answer.
  std::optional<bool> p010_planes;
  // Whether a 10-bit surface is wanted (ten_bit_surface_wanted of the viewer's setting).
  bool ten_bit_surface = true;
  // Keeps a copy of each presented frame for read_surface_pixels (captures and checks).
  bool keep_last_frame = false;
  // Replaces the surface's own acquire outcome when it gives one.
  std::function<std::optional<AcquireOutcome>()> acquire_fault;
  // The window's own strip above the surface, drawn after each picture; for a chrome that
  // changes while no frame comes, the last picture is drawn again under it.
  std::shared_ptr<WindowChrome> chrome;
  // Leaves each frame's swap to the shared GPU's swap queue, which the windows' loop runs
  // after its redraws; otherwise a present swaps before it returns.
  bool swap_later = false;
};

// What a presenter did so far; for the window's diagnostics and for checks.
struct PresenterCounters {
  uint64_t frames_presented = 0;
  uint64_t imports = 0;
  uint64_t fit_states_built = 0;
  uint64_t surface_configurations = 0;
  uint64_t overlay_textures_made = 0;
};

// One window's video drawing: frames in, a presented window frame out. Lives on the window
// thread; every call makes the shared context current on its own window first. It draws
// with OpenGL here; the graphics library stays inside the module's sources.
class Presenter {
 public:
  // The window's inner size in physical pixels sizes the surface; zero counts as 1, and so
  // does a zero initial video size. Without `shared`, this presenter makes the device.
  static Result<std::unique_ptr<Presenter>> create(std::shared_ptr<SDL_Window> window,
                                                   uint32_t video_width, uint32_t video_height,
                                                   std::shared_ptr<SharedGpu> shared,
                                                   PresenterOptions options = {});
  virtual ~Presenter() = default;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // For the additional windows' presenters.
  virtual const std::shared_ptr<SharedGpu>& shared_gpu() const = 0;

  // A zero width or height (a minimised window) leaves everything as it was. A size beyond
  // the device's limit is drawn at the limit. Fails when the surface cannot be made at the
  // new size (the context is gone, the device refuses the memory); the previous surface
  // then stays in use where the device still takes it.
  virtual Status resize_surface(uint32_t width, uint32_t height) = 0;

  // Uploads or imports the frame, draws it letterboxed with the overlay lines and the
  // window's extra drawing, and presents. The error is one sentence for the window to log.
  virtual Status present_frame(const media::DecodedFrame& frame,
                               const std::vector<std::string>& overlay_lines,
                               const ExtraDrawing& extra_drawing = {}) = 0;
  // Shows the last picture again when the chrome changed since it was last drawn: for a
  // chrome that changes while no frame comes. Nothing before the first picture. Where the
  // picture has to be drawn again, the window's extra drawing goes over it once more.
  virtual void repaint_chrome(const ExtraDrawing& extra_drawing) = 0;
  // Runs `shown` once the frame last presented is on screen: at once when it is already,
  // later when its swap waits (swap_later), never when the window goes first.
  virtual void after_shown(std::function<void()> shown) = 0;

  PixelRect video_rect() const;
  float video_scale() const;
  HostPoint window_to_host_pointer(double x, double y) const;
  WindowPoint host_pointer_to_window(HostPoint pointer) const;

  virtual const SurfaceConfiguration& configuration() const = 0;
  virtual std::pair<uint32_t, uint32_t> surface_size() const = 0;
  virtual std::pair<uint32_t, uint32_t> video_size() const = 0;
  virtual PresenterCounters counters() const = 0;
  // The last presented frame as RGBA8 pixels of the configured surface, top row first;
  // kept only with keep_last_frame.
  virtual Result<std::vector<uint8_t>> read_surface_pixels() const = 0;

 protected:
  Presenter() = default;
};

// The window's presenter; see Presenter::create.
inline Result<std::unique_ptr<Presenter>> create_presenter(std::shared_ptr<SDL_Window> window,
                                                           uint32_t video_width,
                                                           uint32_t video_height,
                                                           std::shared_ptr<SharedGpu> shared,
                                                           PresenterOptions options = {}) {
  return Presenter::create(std::move(window), video_width, video_height, std::move(shared),
                           std::move(options));
}

}  // namespace tavren::client
