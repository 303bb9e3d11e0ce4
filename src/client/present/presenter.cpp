/*
 * Shows decoded video frames in an SDL window through OpenGL, with overlay text, extra drawing and
 * window chrome on top. A frame from the GPU is imported by handle and one in memory is uploaded;
 * both paths end up with a FitState, which render_and_present draws and shows. FitStates depend on
 * the video size, the surface size and the textures they were built from, so a change of any of
 * these rebuilds or updates them. A successful start has to come before the drawing calls, which
 * use gpu_ and target_ unchecked. Pointer mapping at the end rests on the same two sizes.
 */
#include "client/present/presenter.hpp"

#include <SDL.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "client/present/native/drawn_fence.hpp"
#include "client/present/native/fit_pipeline.hpp"
#include "client/present/native/frame_upload.hpp"
#include "client/present/native/gl.hpp"
#include "client/present/native/gl_handles.hpp"
#include "client/present/native/overlay_pass.hpp"
#include "client/present/native/render_target.hpp"
#include "client/present/native/texture_import.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

uint32_t at_least_one(uint32_t value) {
  return std::max(value, 1u);
}

std::string_view format_name(media::PixelFormat format) {
  switch (format) {
    case media::PixelFormat::Bgra8:
      return "Bgra8";
    case media::PixelFormat::Nv12:
      return "Nv12";
    case media::PixelFormat::P010:
      return "P010";
    case media::PixelFormat::I420:
      return "I420";
  }
  return "Unknown";
}

// Measured in drawable pixels, which differ from SDL's window units on a high-density display.
// Negative values are raised to 0 before the cast, which would otherwise turn them into huge
// unsigned sizes, and 0 then becomes 1.
std::pair<uint32_t, uint32_t> window_size(SDL_Window* window) {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  return {at_least_one(uint32_t(std::max(width, 0))), at_least_one(uint32_t(std::max(height, 0)))};
}

// The shader_encodes_srgb entry is the opposite of is_srgb: draw_and_show turns on GL's own
// encoding for sRGB formats only.
void log_format_choice(SurfaceFormat format, std::span<const SurfaceFormat> offered) {
  log::info(log::kPresentTarget,
            "present: surface format chosen. **This is where a 10-bit decode stops being "
            "10-bit**: a P010 frame written into an 8-bit surface is quantised at the last step, "
            "and no line upstream of here can say so",
            {{"format", name(format)},
             {"bits_per_channel", bits_per_channel(format)},
             {"shader_encodes_srgb", !is_srgb(format)},
             {"offered", format_list(offered)}});
}

// Logs nothing when the choice neither granted nor refused immediate presentation.
void log_present_mode_choice(const PresentModeChoice& choice,
                             std::span<const SurfacePresentMode> offered) {
  if (choice.granted_immediate) {
    log::info(log::kPresentTarget, "present: immediate (tearing, no vblank wait) by request");
  } else if (choice.refused_immediate) {
    log::warn(log::kPresentTarget,
              fmt::format("present: --present immediate asked for, but this surface does not "
                          "offer it;{}staying on vsync",
                          std::string(22, ' ')),
              {{"available", format_list(offered)}});
  }
}

// The presenter on OpenGL 3.3 core through SDL's context.
class GlPresenter final : public Presenter {
 public:
  GlPresenter() = default;
  ~GlPresenter() override;

  Status start(std::shared_ptr<SDL_Window> window, uint32_t video_width, uint32_t video_height,
               std::shared_ptr<SharedGpu> shared, PresenterOptions options);

  const std::shared_ptr<SharedGpu>& shared_gpu() const override { return gpu_; }
  Status resize_surface(uint32_t width, uint32_t height) override;
  Status present_frame(const media::DecodedFrame& frame,
                       const std::vector<std::string>& overlay_lines,
                       const ExtraDrawing& extra_drawing) override;
  void repaint_chrome(const ExtraDrawing& extra_drawing) override;
  void after_shown(std::function<void()> shown) override {
    // The shared swap queue knows whether this window still has a swap waiting, so the callback is
    // handed to it instead of being kept here.
    gpu_->swaps().after_shown(window_.get(), std::move(shown));
  }
  const SurfaceConfiguration& configuration() const override { return target_->configuration(); }
  std::pair<uint32_t, uint32_t> surface_size() const override {
    return {surface_width_, surface_height_};
  }
  std::pair<uint32_t, uint32_t> video_size() const override {
    return {video_width_, video_height_};
  }
  PresenterCounters counters() const override;
  Result<std::vector<uint8_t>> read_surface_pixels() const override;

 private:
  Status make_current() const;
  void show(WindowChrome* chrome);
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
  bool draw_and_show(const FitState* fit, const std::vector<std::string>& lines,
                     const ExtraDrawing& extra);
  const FitState* last_fit() const;
  uint32_t clamp_to_device(uint32_t extent) const;

  // Declared first so that it goes last: every GL object below is deleted while the
  // context still exists.
  std::shared_ptr<SharedGpu> gpu_;
  // Members are destroyed in reverse order, so the window goes after the GL objects below and
  // before gpu_.
  std::shared_ptr<SDL_Window> window_;
  PresenterOptions options_;
  // Empty until configure_surface succeeds; configuration() and the drawing methods dereference it
  // without a test.
  std::optional<RenderTarget> target_;
  bool p010_planes_ = false;
  // Kept at 1 or more, because textures are made in this size and it is part of the key of an
  // imported texture.
  uint32_t video_width_ = 1, video_height_ = 1;
  // The size asked for, not limited by the device. With a largest texture of 16384, a
  // 20000-pixel-wide window keeps 20000 here while the target's configuration says 16384.
  uint32_t surface_width_ = 1, surface_height_ = 1;

  // Holds Bgra8 pictures from memory. A cpu_fit_ may refer to it by its GL name, so replacing it
  // has to go with dropping that fit.
  GlTexture source_texture_;
  std::vector<uint8_t> chroma_staging_;  // an I420 picture's chroma, interleaved
  // Made with the first planar picture from memory, and made again after a change of layout or
  // video size.
  std::optional<PlaneTextures> planes_;
  // The fit for pictures from memory, reused from frame to frame while the textures and the kind
  // of source stay the same.
  std::optional<FitState> cpu_fit_;
  // Keyed by the decoder's handle. Entries survive a change of video size; one whose key no longer
  // matches is replaced when its handle comes again.
  std::map<uint64_t, ImportedTexture> import_cache_;
  // Keyed by the same handles. A fit is built on the plane names of its import_cache_ entry, so it
  // must not outlive that entry.
  std::map<uint64_t, FitState> imported_fits_;
  std::optional<OverlayPass> overlay_;
  PresenterCounters counters_;
  // Filled only with keep_last_frame, and empty until a picture has been shown.
  std::optional<std::vector<uint8_t>> last_frame_;
  // Set by the first picture that was really shown; until then repaint_chrome has nothing to
  // repeat.
  bool has_picture_ = false;
  // What the last picture was drawn from, to draw it again under fresh chrome: the decoder
  // texture's handle for a GPU frame, none for a frame in memory.
  std::optional<uint64_t> last_import_;
  // The overlay lines of the last presented picture, so that a repaint carries the same text.
  std::vector<std::string> last_lines_;
};

// Settles the GPU first and the surface second, because configure_surface queries the current
// context and limits sizes by gpu_.
Status GlPresenter::start(std::shared_ptr<SDL_Window> window, uint32_t video_width,
                          uint32_t video_height, std::shared_ptr<SharedGpu> shared,
                          PresenterOptions options) {
  window_ = std::move(window);
  options_ = std::move(options);
  if (shared) {
    // gpu_ is set only after this succeeds. On failure it stays empty and the destructor has no
    // context to make current.
    TAVREN_RETURN_IF_ERROR(shared->make_current(window_.get()),
                           "no surface for an additional window");
    gpu_ = std::move(shared);
  } else {
    TAVREN_ASSIGN_OR_RETURN(gpu_, SharedGpu::create(window_.get()));
  }
  p010_planes_ = options_.p010_planes.value_or(gpu_->p010_planes());
  video_width_ = at_least_one(video_width);
  video_height_ = at_least_one(video_height);
  const auto [width, height] = window_size(window_.get());
  const uint32_t strip = options_.chrome ? options_.chrome->top_strip() : 0;
  // The surface is the window without the chrome's strip: 800 pixels with a strip of 32 leave 768.
  // A window no taller than its strip gets a surface 1 pixel high instead of an unsigned wrap.
  return configure_surface(width, at_least_one(height > strip ? height - strip : 0));
}

// The body runs before the members are destroyed, so the context made current here is the one in
// which their GL objects are then deleted.
GlPresenter::~GlPresenter() {
  // What this presenter holds must go from the shared context; nothing to do without one.
  if (gpu_) (void)make_current();
}

Status GlPresenter::make_current() const {
  return gpu_->make_current(window_.get());
}

uint32_t GlPresenter::clamp_to_device(uint32_t extent) const {
  return std::min(at_least_one(extent), gpu_->max_texture_size());
}

// Chooses format and present mode, then builds the target and what depends on it. The context must
// already be current on this window. Each failure returns early, and the surface size is recorded
// only at the end.
Status GlPresenter::configure_surface(uint32_t window_width, uint32_t window_height) {
  const std::vector<SurfaceFormat> offered =
      options_.offered_formats.value_or(gl_offered_formats());
  const auto format = choose_surface_format(offered, options_.ten_bit_surface);
  if (!format) return Error("the window surface offers no pixel format");
  log_format_choice(*format, offered);

  const std::vector<SurfacePresentMode> modes =
      options_.offered_present_modes.value_or(gl_offered_present_modes(window_.get()));
  // The callback is optional, and calling an empty std::function would throw, so it is tested
  // first. Without one the answer is false.
  const bool immediate = options_.immediate_requested && options_.immediate_requested();
  const PresentModeChoice present = choose_present_mode(immediate, modes);
  log_present_mode_choice(present, modes);

  const SurfaceConfiguration configuration{*format, clamp_to_device(window_width),
                                           clamp_to_device(window_height), present.mode};
  TAVREN_ASSIGN_OR_RETURN(
      RenderTarget target,
      RenderTarget::configure(window_.get(), configuration, options_.chrome.get()),
      "the window surface");
  target_.emplace(std::move(target));
  ++counters_.surface_configurations;

  // Made even if only GPU frames follow; present_cpu_frame relies on it being there in the current
  // video size.
  source_texture_ = make_source_texture(video_width_, video_height_);
  // The overlay pass is created for the surface's format. resize_surface changes only width and
  // height, so it can keep this pass.
  TAVREN_ASSIGN_OR_RETURN(OverlayPass overlay, OverlayPass::create(*format),
                          "the overlay pipeline");
  overlay_.emplace(std::move(overlay));
  surface_width_ = window_width;
  surface_height_ = window_height;
  return success();
}

Status GlPresenter::resize_surface(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return success();
  TAVREN_RETURN_IF_ERROR(make_current(), "the window's drawing context");
  // A copy is needed because reconfigure stores the new configuration before it can fail, and this
  // one is the way back.
  const SurfaceConfiguration previous = target_->configuration();
  SurfaceConfiguration configuration = previous;
  configuration.width = clamp_to_device(width);
  configuration.height = clamp_to_device(height);
  if (Status status = target_->reconfigure(window_.get(), configuration); !status.ok()) {
    // The old size may still be drawn until the window is resized again.
    if (target_->reconfigure(window_.get(), previous).ok()) ++counters_.surface_configurations;
    return Error(status.error())
        .context(fmt::format("the window surface at {} × {}", width, height));
  }
  ++counters_.surface_configurations;
  // Reached only on success, so after a failed resize the recorded size and the fits still belong
  // to the previous surface.
  surface_width_ = width;
  surface_height_ = height;
  // The single fit for memory pictures is adjusted in place. Those of imported textures are
  // dropped, and present_gpu_frame builds each again when its handle next arrives; the imports
  // themselves stay.
  if (cpu_fit_) update_fit_geometry(*cpu_fit_, video_width_, video_height_, width, height);
  imported_fits_.clear();
  return success();
}

// Brings everything sized by the video in line with the incoming frame. The context must be
// current, as textures are deleted and made here. Planes are only dropped, since their layout is
// not known until a planar frame arrives.
void GlPresenter::follow_video_size(uint32_t width, uint32_t height) {
  if (width == video_width_ && height == video_height_) return;
  video_width_ = at_least_one(width);
  video_height_ = at_least_one(height);
  cpu_fit_.reset();
  imported_fits_.clear();
  planes_.reset();
  source_texture_ = make_source_texture(video_width_, video_height_);
}

Status GlPresenter::present_frame(const media::DecodedFrame& frame,
                                  const std::vector<std::string>& overlay_lines,
                                  const ExtraDrawing& extra_drawing) {
  // Both kinds of frame carry width and height, so one generic lambda reads them from whichever
  // the variant holds.
  const auto [width, height] = std::visit(
      [](const auto& f) {
        return std::pair{f.width, f.height};
      },
      frame);
  // A frame the device cannot hold as a texture is refused before anything changes, so the
  // window keeps its previous picture.
  const uint32_t limit = gpu_->max_texture_size();
  if (at_least_one(width) > limit || at_least_one(height) > limit) {
    return Error(
        fmt::format("a {} × {} frame is larger than this GPU's largest texture ({} "
                    "pixels a side)",
                    width, height, limit));
  }
  TAVREN_RETURN_IF_ERROR(make_current());
  // A frame still waiting for its swap is shown before the back buffer is drawn again.
  gpu_->swaps().show(window_.get());
  // Has to precede both paths: imported_texture builds its key from the updated video size, and
  // the uploads expect textures of that size.
  follow_video_size(width, height);
  if (const auto* gpu_frame = std::get_if<media::GpuFrame>(&frame)) {
    return present_gpu_frame(*gpu_frame, overlay_lines, extra_drawing);
  }
  return present_cpu_frame(std::get<media::CpuFrame>(frame), overlay_lines, extra_drawing);
}

// Returns the cached import for the frame's handle or opens it anew. The pointer refers to a
// std::map node, so other insertions leave it valid; it ends when this handle's own entry is
// erased.
Result<const ImportedTexture*> GlPresenter::imported_texture(const media::GpuFrame& frame) {
  // A handle value can return for another texture, so the handle alone proves nothing: size,
  // format and generation must match too.
  const TextureKey key{{video_width_, video_height_}, frame.format, frame.generation};
  const uint64_t handle = frame.handle;
  if (auto cached = import_cache_.find(handle); cached != import_cache_.end()) {
    if (cached->second.key == key) return &cached->second;
    log::info(
        log::kPresentTarget, "presenter: handle reused for a different texture; re-importing",
        {{"handle", handle}, {"from", debug_form(cached->second.key)}, {"to", debug_form(key)}});
    import_cache_.erase(cached);
    // The fit was built on the planes just released; left in place, present_gpu_frame would find
    // it by handle and draw from them.
    imported_fits_.erase(handle);
  }
  // Tested only after the cache missed, since a cached texture needs no importer.
  if (!options_.importer) return Error("presenter is not on the DX12 backend");
  TAVREN_ASSIGN_OR_RETURN(ImportedPlanes planes,
                          options_.importer->open_shared_handle(frame.handle, key));
  log::info(log::kPresentTarget, "presenter: imported a decoder texture (zero-copy)",
            {{"handle", handle},
             {"width", video_width_},
             {"height", video_height_},
             {"format", format_name(frame.format)}});
  ++counters_.imports;
  const auto stored =
      import_cache_.insert_or_assign(handle, ImportedTexture{key, std::move(planes)});
  return &stored.first->second;
}

Status GlPresenter::present_gpu_frame(const media::GpuFrame& frame,
                                      const std::vector<std::string>& lines,
                                      const ExtraDrawing& extra) {
  // Refused before the import, so neither cache gains an entry for a format that cannot be viewed
  // by planes.
  if (frame.format == media::PixelFormat::P010 && !p010_planes_) {
    return Error(
        fmt::format("a 10-bit frame arrived but this GPU has no P010 plane-view "
                    "support;{}the 10-bit request should not have been made",
                    std::string(18, ' ')));
  }
  TAVREN_ASSIGN_OR_RETURN(const ImportedTexture* imported, imported_texture(frame));
  auto fit = imported_fits_.find(frame.handle);
  // One fit per handle: a decoder cycling through four textures costs four builds at a given video
  // and surface size, and later frames reuse them.
  if (fit == imported_fits_.end()) {
    TAVREN_ASSIGN_OR_RETURN(
        FitState state,
        build_fit(0, PlaneViews{imported->planes.luma.get(), imported->planes.chroma.get()}));
    fit = imported_fits_.emplace(frame.handle, std::move(state)).first;
  }
  last_import_ = frame.handle;
  // The result says only that the frame could be prepared. A picture skipped because the window is
  // hidden or its target had to be remade still returns success, and frames_presented does not
  // rise.
  render_and_present(&fit->second, lines, extra);
  return success();
}

// Uploads the pixels into textures that are kept between frames, then draws with cpu_fit_. In the
// steady state a frame costs an upload and a draw, with no new GL objects.
Status GlPresenter::present_cpu_frame(const media::CpuFrame& frame,
                                      const std::vector<std::string>& lines,
                                      const ExtraDrawing& extra) {
  const bool planar = frame.format != media::PixelFormat::Bgra8;
  if (planar) {
    // I420 is drawn from Nv12 textures: one chroma sample per pixel rather than two.
    const media::PixelFormat layout =
        frame.format == media::PixelFormat::I420 ? media::PixelFormat::Nv12 : frame.format;
    // Going from I420 to Nv12 keeps the planes, as both use the Nv12 layout; going from Nv12 to
    // P010 replaces them, and the fit built on the old ones goes too.
    if (!planes_ || planes_->format != layout) {
      planes_ = make_plane_textures(layout, video_width_, video_height_);
      cpu_fit_.reset();
    }
    if (frame.format == media::PixelFormat::I420) {
      // I420 has its two chroma planes apart, so they are interleaved through chroma_staging_, a
      // member so that its memory can be reused.
      upload_planes(*planes_, frame.planar, chroma_staging_);
    } else {
      upload_planes(*planes_, frame.data);
    }
  } else {
    upload_source(source_texture_, frame.data, video_width_, video_height_);
  }
  const FitSource wanted = planar ? FitSource::Planar : FitSource::Rgb;
  // A stream that switches between Bgra8 and a planar format needs another fit even though its
  // textures may still exist.
  if (!cpu_fit_ || cpu_fit_->source != wanted) {
    cpu_fit_.reset();
    auto planes = planar ? std::optional<PlaneViews>(PlaneViews{
                               planes_->luma.get(), planes_->chroma.get(), planes_->chroma_v.get()})
                         : std::nullopt;
    TAVREN_ASSIGN_OR_RETURN(FitState state, build_fit(source_texture_.get(), planes));
    cpu_fit_.emplace(std::move(state));
  }
  // Tells last_fit that the picture now comes from cpu_fit_.
  last_import_.reset();
  render_and_present(&*cpu_fit_, lines, extra);
  return success();
}

// Both paths build fits through here so that the counter covers them. It passes the full surface
// size, while draw_fit later receives the target's possibly smaller size.
Result<FitState> GlPresenter::build_fit(GLuint source, std::optional<PlaneViews> planes) {
  TAVREN_ASSIGN_OR_RETURN(
      FitState state,
      build_fit_pipeline(source, planes, target_->configuration().format, video_width_,
                         video_height_, surface_width_, surface_height_),
      "the fit pipeline");
  ++counters_.fit_states_built;
  return state;
}

void GlPresenter::render_and_present(const FitState* fit, const std::vector<std::string>& lines,
                                     const ExtraDrawing& extra) {
  // The count, the picture flag and the remembered lines change only for a picture that was shown.
  // A chrome repaint calls draw_and_show directly and so does not count as a frame.
  if (!draw_and_show(fit, lines, extra)) return;
  ++counters_.frames_presented;
  has_picture_ = true;
  last_lines_ = lines;
}

// Whether a picture was drawn and shown.
bool GlPresenter::draw_and_show(const FitState* fit, const std::vector<std::string>& lines,
                                const ExtraDrawing& extra) {
  std::optional<AcquireOutcome> fault;
  if (options_.acquire_fault) fault = options_.acquire_fault();
  // An outcome from acquire_fault replaces the real call, so the target is then not checked at
  // all.
  const AcquireOutcome acquired = fault ? *fault : target_->acquire(window_.get());
  switch (acquired.status) {
    case AcquireStatus::Acquired:
    case AcquireStatus::Suboptimal:
      break;
    case AcquireStatus::Timeout:
    case AcquireStatus::Occluded:
      // Nothing has been drawn yet, so the window keeps what it shows.
      return false;
    case AcquireStatus::Outdated:
    case AcquireStatus::Lost:
      // Remakes the target in its present configuration for the next frame; the current picture is
      // skipped rather than tried again.
      if (target_->reconfigure(window_.get(), target_->configuration()).ok()) {
        ++counters_.surface_configurations;
      }
      return false;
    case AcquireStatus::Validation:
      log::warn(log::kPresentTarget, "surface acquire failed: " + acquired.error);
      return false;
  }
  // Tested after the acquire, so a repaint without a usable fit still lets a lost target be
  // remade.
  if (fit == nullptr) return false;

  const SurfaceConfiguration& configuration = target_->configuration();
  gl::BindFramebuffer(GL_FRAMEBUFFER, target_->framebuffer());
  // An sRGB target encodes on write and blends in linear light, as an sRGB swap chain does.
  if (is_srgb(configuration.format)) {
    gl::Enable(GL_FRAMEBUFFER_SRGB);
  } else {
    gl::Disable(GL_FRAMEBUFFER_SRGB);
  }
  // The order sets the layers: picture, overlay text, extra drawing, and the chrome last in show.
  draw_fit(*fit, configuration.width, configuration.height);
  if (const auto bitmap = render_overlay_text(lines)) {
    // Takes both sizes because the target may be smaller than the surface when the device limits
    // it.
    overlay_->draw(*bitmap, surface_width_, surface_height_, configuration.width,
                   configuration.height);
  }
  if (extra) {
    extra(DrawTarget{*gpu_, target_->framebuffer(), configuration.width, configuration.height,
                     configuration.format});
  }
  gl::UseProgram(0);
  // Must come before show: a swap leaves the back buffer undefined, and the chrome is not painted
  // yet, so the copy holds the picture without it.
  if (options_.keep_last_frame) last_frame_ = target_->read_pixels();
  show(options_.chrome.get());
  return true;
}

// Ends a picture in one of two ways: swap now, or finish the drawing and queue the swap with a
// fence placed after it. A queued swap is carried out at the latest when this window is drawn
// again, through swaps().show.
void GlPresenter::show(WindowChrome* chrome) {
  if (!options_.swap_later) {
    target_->present(window_.get(), chrome);
    return;
  }
  target_->finish(window_.get(), chrome);
  gpu_->swaps().add(window_, fence_after_drawing());
}

// Null for a GPU picture whose fit was dropped by a resize and not built again yet. draw_and_show
// then shows nothing, and the next frame restores the fit.
const FitState* GlPresenter::last_fit() const {
  if (!last_import_) return cpu_fit_ ? &*cpu_fit_ : nullptr;
  const auto fit = imported_fits_.find(*last_import_);
  return fit != imported_fits_.end() ? &fit->second : nullptr;
}

void GlPresenter::repaint_chrome(const ExtraDrawing& extra_drawing) {
  // The cheap tests come first, so an unchanged chrome costs no context switch.
  if (!options_.chrome || !has_picture_ || !options_.chrome->changed()) return;
  if (!make_current().ok()) return;
  gpu_->swaps().show(window_.get());
  // The back buffer keeps nothing past a swap: the picture is drawn again from its textures.
  if (target_->direct()) {
    (void)draw_and_show(last_fit(), last_lines_, extra_drawing);
    return;
  }
  // An off-screen target keeps its pixels past a swap, overlay and extra drawing included, so
  // copying it again under fresh chrome is enough and extra_drawing is not called.
  const AcquireOutcome acquired = target_->acquire(window_.get());
  if (acquired.status != AcquireStatus::Acquired && acquired.status != AcquireStatus::Suboptimal) {
    return;
  }
  show(options_.chrome.get());
}

// The texture count lives in the overlay pass, so it is merged into a copy at the time of asking.
PresenterCounters GlPresenter::counters() const {
  PresenterCounters counters = counters_;
  counters.overlay_textures_made = overlay_ ? overlay_->textures_made() : 0;
  return counters;
}

// Hands out a copy, so later frames do not change what the caller holds.
Result<std::vector<uint8_t>> GlPresenter::read_surface_pixels() const {
  if (!last_frame_) return Error("no presented frame was kept");
  return *last_frame_;
}

}  // namespace

// A presenter leaves here only after start succeeded. On failure the half-built one is destroyed,
// which its destructor allows for by testing gpu_.
Result<std::unique_ptr<Presenter>> Presenter::create(std::shared_ptr<SDL_Window> window,
                                                     uint32_t video_width, uint32_t video_height,
                                                     std::shared_ptr<SharedGpu> shared,
                                                     PresenterOptions options) {
  auto presenter = std::make_unique<GlPresenter>();
  TAVREN_RETURN_IF_ERROR(presenter->start(std::move(window), video_width, video_height,
                                          std::move(shared), std::move(options)));
  return std::unique_ptr<Presenter>(std::move(presenter));
}

// Uses the surface size as asked for, not the limited one, so the rectangle and the pointer
// mapping below stay in the surface's own pixels.
PixelRect Presenter::video_rect() const {
  const auto [video_width, video_height] = video_size();
  const auto [surface_width, surface_height] = surface_size();
  return fitted_rect(video_width, video_height, surface_width, surface_height);
}

float Presenter::video_scale() const {
  // The video's width alone is passed beside the rectangle. The client:: is needed because the
  // member's name hides the free function, here and in the two methods below.
  return client::video_scale(video_rect(), video_size().first);
}

HostPoint Presenter::window_to_host_pointer(double x, double y) const {
  return client::window_to_host_pointer(video_rect(), x, y);
}

WindowPoint Presenter::host_pointer_to_window(HostPoint pointer) const {
  return client::host_pointer_to_window(video_rect(), pointer);
}

}  // namespace tavren::client
