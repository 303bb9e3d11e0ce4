#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/present/fit_geometry.hpp"
#include "client/present/fit_pipeline.hpp"
#include "client/present/frame_upload.hpp"
#include "client/present/overlay_pass.hpp"
#include "client/present/render_target.hpp"
#include "client/present/shared_gpu.hpp"
#include "client/present/texture_import.hpp"
#include "media/decode/decoded_frame.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// What a window's own drawing (the full-screen menu) records into: the shared device, and
// the frame's target, drawn after the overlay and before the frame is presented.
struct DrawTarget {
  const SharedGpu& gpu;
  GLuint framebuffer;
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
  std::optional<std::vector<PresentMode>> offered_present_modes;
  // Whether P010 planes may be used, when not the device's own answer.
  std::optional<bool> p010_planes;
  // Keeps a copy of each presented frame for read_surface_pixels (captures and checks).
  bool keep_last_frame = false;
  // Replaces the surface's own acquire outcome when it gives one.
  std::function<std::optional<AcquireOutcome>()> acquire_fault;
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
// thread; every call makes the shared context current on its own window first.
class Presenter {
 public:
  // The window's inner size in physical pixels sizes the surface; zero counts as 1, and so
  // does a zero initial video size. Without `shared`, this presenter makes the device.
  static Result<std::unique_ptr<Presenter>> create(std::shared_ptr<SDL_Window> window,
                                                   uint32_t video_width, uint32_t video_height,
                                                   std::shared_ptr<SharedGpu> shared,
                                                   PresenterOptions options = {});
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // For the additional windows' presenters.
  const std::shared_ptr<SharedGpu>& shared_gpu() const { return gpu_; }

  // A zero width or height (a minimised window) leaves everything as it was.
  void resize_surface(uint32_t width, uint32_t height);

  // Uploads or imports the frame, draws it letterboxed with the overlay lines and the
  // window's extra drawing, and presents. The error is one sentence for the window to log.
  Status present_frame(const media::DecodedFrame& frame,
                       const std::vector<std::string>& overlay_lines,
                       const ExtraDrawing& extra_drawing = {});

  PixelRect video_rect() const;
  float video_scale() const;
  HostPointer window_to_host_pointer(double x, double y) const;
  WindowPoint host_pointer_to_window(HostPointer pointer) const;

  const SurfaceConfiguration& configuration() const { return target_->configuration(); }
  std::pair<uint32_t, uint32_t> surface_size() const { return {surface_width_, surface_height_}; }
  std::pair<uint32_t, uint32_t> video_size() const { return {video_width_, video_height_}; }
  PresenterCounters counters() const;
  // The last presented frame as RGBA8 pixels of the configured surface, top row first;
  // kept only with keep_last_frame.
  Result<std::vector<uint8_t>> read_surface_pixels() const;

 private:
  Presenter() = default;
  Status make_current() const;
  Status configure_surface(uint32_t window_width, uint32_t window_height);
  void follow_video_size(uint32_t width, uint32_t height);
  Status present_gpu_frame(const media::GpuFrame& frame, const std::vector<std::string>& lines,
                           const ExtraDrawing& extra);
  Status present_cpu_frame(const media::CpuFrame& frame, const std::vector<std::string>& lines,
                           const ExtraDrawing& extra);
  Result<const ImportedTexture*> imported_texture(const media::GpuFrame& frame);
  Result<FitState> build_fit(GLuint source, std::optional<PlaneViews> planes);
  void render_and_present(const FitState* fit, const std::vector<std::string>& lines,
                          const ExtraDrawing& extra);
  uint32_t clamp_to_device(uint32_t extent) const;

  // Declared first so that it goes last: every GL object below is deleted while the
  // context still exists.
  std::shared_ptr<SharedGpu> gpu_;
  std::shared_ptr<SDL_Window> window_;
  PresenterOptions options_;
  std::optional<RenderTarget> target_;
  bool p010_planes_ = false;
  uint32_t video_width_ = 1, video_height_ = 1;
  uint32_t surface_width_ = 1, surface_height_ = 1;

  GlTexture source_texture_;
  std::vector<uint8_t> staging_;
  std::optional<PlaneTextures> planes_;
  std::optional<FitState> cpu_fit_;
  std::map<uint64_t, ImportedTexture> import_cache_;
  std::map<uint64_t, FitState> imported_fits_;
  std::optional<OverlayPass> overlay_;
  PresenterCounters counters_;
  std::optional<std::vector<uint8_t>> last_frame_;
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
