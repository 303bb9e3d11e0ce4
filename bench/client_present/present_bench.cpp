// A 1080p NV12 frame through the presenter (upload, fit draw, present) beside the bare GL
// work for the same bytes: two glTexSubImage2D calls, one draw of the same shader, a swap.
// The presenter's surface here is the window's sRGB back buffer, so its planar shader ends
// with the sRGB decode tail; the second reference leaves that out to show its share.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>

#include "client/present/native/frame_upload.hpp"
#include "client/present/native/gl.hpp"
#include "client/present/native/gl_handles.hpp"
#include "client/present/native/gl_program.hpp"
#include "client/present/presenter.hpp"
#include "client/present/shader_texts.hpp"

namespace tavren::client {
namespace {

// Times one 1920x1080 frame per iteration on two paths that share the window setup and the frame
// bytes. One path goes through create_presenter and present_frame; the other builds its own
// program, textures and vertex buffer, then repeats the uploads, draw and swap. Setup stays
// outside the timed loops, and each iteration ends in a GL finish, so the GPU's work is counted. A
// window needs SDL video running, so the benchmarks check video() first.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// SDL's video on this machine's display, or on the offscreen driver without one.
struct Video {
  Video() {
    // The final 0 keeps an SDL_VIDEODRIVER that is already set. SDL_Init picks the driver, so this
    // comes before it.
    if (getenv("DISPLAY") == nullptr) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    started = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (!started) std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
  }
  ~Video() { SDL_Quit(); }
  bool started = false;
};

// The static starts SDL on the first call and quits it at program exit, after the benchmarks'
// local windows are gone.
Video& video() {
  static Video instance;
  return instance;
}

std::shared_ptr<SDL_Window> make_window() {
  // SDL applies GL attributes at window creation, so they are set first.
  set_window_gl_attributes();
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, int(kWidth), int(kHeight),
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  // A shared_ptr built from null with a deleter would still run it, so failure returns an empty
  // pointer.
  return window ? std::shared_ptr<SDL_Window>(window, SDL_DestroyWindow) : nullptr;
}

media::CpuFrame nv12_frame() {
  media::CpuFrame frame{{}, 0, kWidth, kHeight, media::PixelFormat::Nv12};
  // Full-size luma is followed by half-height interleaved chroma: 2,073,600 + 1,036,800 =
  // 3,110,400 bytes.
  frame.data.resize(size_t{kWidth} * kHeight * 3 / 2);
  // The row term shifts the pattern: byte 1920, the start of row 1, is 13440 + 1, which wraps to
  // 129.
  for (size_t i = 0; i < frame.data.size(); ++i)
    frame.data[i] = uint8_t(i * 7 + i / kWidth);
  return frame;
}

void BM_PresenterNv12(benchmark::State& state) {
  if (!video().started) return state.SkipWithError("no SDL video");
  auto presenter = create_presenter(make_window(), kWidth, kHeight, nullptr);
  if (!presenter.ok()) return state.SkipWithError(presenter.error().full().c_str());
  const media::DecodedFrame frame = nv12_frame();
  for (auto _ : state) {
    if (!(*presenter)->present_frame(frame, {}).ok()) return state.SkipWithError("present failed");
    // Waits for the GPU; without it an iteration could end with work still queued.
    gl::Finish();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWidth * kHeight * 3 / 2));
}

// The bare reference, drawn with the colour tail the presenter uses on this window's sRGB
// surface (`srgb_tail`), or with none at all.
void bare_upload_and_draw(benchmark::State& state, bool srgb_tail) {
  if (!video().started) return state.SkipWithError("no SDL video");
  auto window = make_window();
  if (!window) return state.SkipWithError("no window");
  auto gpu = SharedGpu::create(window.get());
  if (!gpu.ok()) return state.SkipWithError(gpu.error().full().c_str());
  auto program = link_program(
      "bench", fit_vertex_shader(),
      fit_fragment_shader(FitSource::Planar, srgb_tail ? ShaderTail::Decode : ShaderTail::Pass));
  if (!program.ok()) return state.SkipWithError(program.error().full().c_str());
  // These units must match the ActiveTexture calls in the loop.
  bind_sampler_unit(*program, "y_tex", 0);
  bind_sampler_unit(*program, "uv_tex", 1);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  gl::UniformMatrix4fv(gl::GetUniformLocation(program->get(), "transform"), 1, GL_FALSE, identity);

  const PlaneTextures planes = make_plane_textures(media::PixelFormat::Nv12, kWidth, kHeight);
  for (const GLuint texture : {planes.luma.get(), planes.chroma.get()}) {
    gl::BindTexture(GL_TEXTURE_2D, texture);
    // GL's default minifying filter uses mipmaps, and a texture without its full chain would be
    // incomplete.
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  // One oversized triangle covers the viewport: its long edge, x + y = 2, passes through the
  // corner (1, 1).
  const float triangle[6] = {-1, -1, 3, -1, -1, 3};
  GlVertexArray vertex_array = make_vertex_array();
  GlBuffer vertices = make_buffer();
  gl::BindVertexArray(vertex_array.get());
  gl::BindBuffer(GL_ARRAY_BUFFER, vertices.get());
  gl::BufferData(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_STATIC_DRAW);
  gl::EnableVertexAttribArray(0);
  gl::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  // Rows are tightly packed. Both planes have 1920-byte rows, which the default alignment of 4
  // also fits, but other widths might not.
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl::Viewport(0, 0, GLsizei(kWidth), GLsizei(kHeight));
  // The decode tail outputs linear colour, so GL must encode it again on write; without the tail,
  // neither conversion runs.
  if (srgb_tail) gl::Enable(GL_FRAMEBUFFER_SRGB);

  const media::CpuFrame frame = nv12_frame();
  // Chroma starts right after luma, at byte 2,073,600, as 960x540 two-byte texels.
  const uint8_t* chroma = frame.data.data() + size_t{kWidth} * kHeight;
  for (auto _ : state) {
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindTexture(GL_TEXTURE_2D, planes.luma.get());
    gl::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(kWidth), GLsizei(kHeight), GL_RED,
                      GL_UNSIGNED_BYTE, frame.data.data());
    gl::ActiveTexture(GL_TEXTURE1);
    gl::BindTexture(GL_TEXTURE_2D, planes.chroma.get());
    gl::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(kWidth / 2), GLsizei(kHeight / 2), GL_RG,
                      GL_UNSIGNED_BYTE, chroma);
    gl::DrawArrays(GL_TRIANGLES, 0, 3);
    SDL_GL_SwapWindow(window.get());
    gl::Finish();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWidth * kHeight * 3 / 2));
  gl::BindVertexArray(0);
}

void BM_BareTexSubImageNv12(benchmark::State& state) {
  bare_upload_and_draw(state, true);
}
void BM_BareTexSubImageNv12NoColourTail(benchmark::State& state) {
  bare_upload_and_draw(state, false);
}

// Wall time is reported because waiting on the GPU may use little CPU time.
BENCHMARK(BM_PresenterNv12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareTexSubImageNv12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareTexSubImageNv12NoColourTail)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tavren::client
