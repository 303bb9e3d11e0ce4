// Frame latency and processor time inside the viewer's window, for a 1080p60 H.264 stream from
// a loopback host. Ours: the real tavren-client, its time from the last byte of a frame's
// packet read off the stream to the swap that shows it (its once-a-second DEBUG line over the
// last 600 frames), and its processor time. The references in the same run: the same frames
// decoded by libavcodec, uploaded with glTexSubImage2D, drawn and swapped by a bare loop in
// this process, paced as the host paces them; and ffmpeg -threads 1 decoding as many frames
// to its null output. Everything draws on llvmpipe under an Xvfb of the benchmark's own.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "client/present/native/frame_upload.hpp"
#include "client/present/native/gl.hpp"
#include "client/present/native/gl_handles.hpp"
#include "client/present/native/gl_program.hpp"
#include "client/present/presenter.hpp"
#include "client/present/shader_texts.hpp"
#include "peers/fake_broker.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/recorded_host_script.hpp"
#include "peers/session_pki.hpp"
#include "support/media_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "support/x_test_server.hpp"

extern char** environ;

namespace tavren::client {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPeriod = 16ms;  // the host's pace: 60 pictures a second
constexpr auto kWarmUp = 3s;
constexpr auto kMeasured = 10s;
constexpr uint32_t kWindowWidth = 1280;  // the window of a session from a development broker
constexpr uint32_t kWindowHeight = 720;

const std::filesystem::path& sample_path() {
  static const auto path = testing::fixture_path("video_bench") / "h264_1080p.pkts";
  return path;
}

// An X server of the benchmark's own, so that ours and the bare loop draw alike.
const std::optional<std::string>& display() {
  static const std::optional<std::string> name = []() -> std::optional<std::string> {
    static std::optional<testing::XTestServer> server;
    auto started = testing::XTestServer::start("1920x1080x24");
    if (!started.ok()) return std::nullopt;
    server.emplace(std::move(started).value());
    setenv("DISPLAY", server->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    return server->display();
  }();
  return name;
}

struct Percentiles {
  double p50_ms = 0;
  double p95_ms = 0;
};

Percentiles percentiles(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  return {ms[(ms.size() - 1) / 2], ms[(ms.size() - 1) * 95 / 100]};
}

double cpu_seconds(const rusage& usage) {
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A program started with `environment` added to this process's, its output in `log`;
// stopped with SIGTERM after `run_for` and waited for. Its processor time, or nothing.
std::optional<double> run_program(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& environment,
                                  const std::filesystem::path& log,
                                  std::optional<Clock::duration> run_for) {
  std::vector<std::string> env_texts = environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    env_texts.emplace_back(*entry);
  std::vector<char*> args, envs;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  for (const auto& entry : env_texts)
    envs.push_back(const_cast<char*>(entry.c_str()));
  envs.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envs.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  if (run_for) {
    // The run's length is what is measured: nothing to wait for but the time itself.
    std::this_thread::sleep_for(*run_for);
    kill(pid, SIGTERM);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  return cpu_seconds(usage);
}

// The last read-to-shown line the viewer logged.
std::optional<Percentiles> viewer_latency(const std::filesystem::path& log) {
  std::ifstream in(log);
  static const std::regex line(
      "client latency: from a packet read to its picture shown p50_ms=([0-9.]+) "
      "p95_ms=([0-9.]+) frames=([0-9]+)");
  std::optional<Percentiles> last;
  std::smatch match;
  for (std::string text; std::getline(in, text);) {
    if (std::regex_search(text, match, line))
      last = Percentiles{std::stod(match[1]), std::stod(match[2])};
  }
  return last;
}

// A development broker granting a session on `host`.
testing::FakeBroker broker_granting(const testing::FakeMediaHost& host) {
  return testing::FakeBroker(testing::FakeBroker::granting(fmt::format(
      R"({{"session":"bench","host":"host-1","desktop":"dev-desktop",)"
      R"("expires_at_unix_ms":1906502400000,"handoff":{{"Native":{{"media_token":"media-token",)"
      R"("relay_endpoint":"{}","via_relay":false,"host_cert_sha256":"{}",)"
      R"("p2p":false,"p2p_local":false,"relay_family":null}}}}}})",
      protocol::to_string(host.address()), host.pin())));
}

// What the viewer needs beside this process's environment: the peers' roots trusted, the
// development credential, folders in `dir`, and the log filter.
std::vector<std::string> viewer_environment(const testing::TempDir& dir, const std::string& log) {
  std::ifstream root(testing::FakeBroker::trusted_root());
  const std::string roots =
      std::string(std::istreambuf_iterator<char>(root), {}) + testing::session_pki()["root"].pem;
  const auto roots_file = dir.write("roots.pem", roots);
  return {"TAVREN_TLS_ROOTS=" + roots_file.string(),
          "TAVREN_DEV_CREDENTIAL=bench",
          "TAVREN_CLIENT_LOG_DIR=off",
          "NO_COLOR=1",
          "TAVREN_LOG=" + log,
          "HOME=" + dir.path().string(),
          "APPDATA=" + (dir / "roaming").string(),
          "LOCALAPPDATA=" + (dir / "local").string(),
          "XDG_CONFIG_HOME=" + (dir / "config").string()};
}

// Ours: the viewer connects through a broker to a host that plays the sample at 60 pictures
// a second, and runs for the warm-up and the measured seconds.
void BM_ViewerReadToShown(benchmark::State& state) {
  if (!display()) return state.SkipWithError("no Xvfb");
  testing::RecordedHostOptions recorded;
  recorded.monitors = {testing::recorded_fixture(0, "../video_bench/h264_1080p.pkts")};
  recorded.period = kPeriod;
  if (recorded.monitors[0].packets.empty()) return state.SkipWithError("no 1080p sample");
  testing::FakeMediaHostOptions host_options;
  host_options.script = std::make_shared<testing::RecordedHostScript>(recorded);
  testing::FakeMediaHost host(host_options);
  testing::FakeBroker broker = broker_granting(host);
  const testing::TempDir dir;
  const std::vector<std::string> environment = viewer_environment(dir, "info,vesk_client=debug");
  for (auto _ : state) {
    const auto cpu = run_program({TAVREN_CLIENT_BINARY, "connect",
                                  protocol::to_string(broker.address()), "acme", "-", "desk"},
                                 environment, dir / "viewer.log", kWarmUp + kMeasured);
    const auto latency = viewer_latency(dir / "viewer.log");
    if (!cpu || !latency) return state.SkipWithError("the viewer showed no frame");
    state.SetIterationTime(latency->p50_ms / 1000);
    state.counters["p50_ms"] = latency->p50_ms;
    state.counters["p95_ms"] = latency->p95_ms;
    // Spread over the whole run, start and warm-up included, as the process's time is.
    state.counters["cpu_s_per_10s"] =
        *cpu * double(kMeasured.count()) / double((kWarmUp + kMeasured).count());
  }
}

// The frames shown per second in each window over the measured seconds: the viewer's
// once-a-second window-rates lines after the warm-up, "m0" the main window's presents.
std::map<std::string, double> window_rates(const std::filesystem::path& log,
                                           Clock::duration warm_up) {
  std::ifstream in(log);
  static const std::regex line(
      "client: window rates .* m0_presents=([0-9]+) .*secs=([0-9.]+) extra=(.*)$");
  static const std::regex item("(m[0-9]+):([0-9]+) gap");
  std::map<std::string, double> presents;
  double elapsed = 0, measured = 0;
  std::smatch match;
  for (std::string text; std::getline(in, text);) {
    if (!std::regex_search(text, match, line)) continue;
    const double secs = std::stod(match[2]);
    elapsed += secs;
    if (elapsed <= std::chrono::duration<double>(warm_up).count()) continue;
    measured += secs;
    presents["m0"] += std::stod(match[1]);
    const std::string extra = match[3];
    for (auto at = std::sregex_iterator(extra.begin(), extra.end(), item);
         at != std::sregex_iterator(); ++at) {
      presents[(*at)[1]] += std::stod((*at)[2]);
    }
  }
  if (measured > 0) {
    for (auto& [window, count] : presents)
      count /= measured;
  }
  return presents;
}

// The viewer's processor time for 1080p at 30 pictures a second on four host screens, each in
// a window of its own, beside the same for one screen in the same run: linear would be 4.
void BM_FourScreensBesideOne(benchmark::State& state) {
  if (!display()) return state.SkipWithError("no Xvfb");
  const auto run =
      [&](uint16_t screens) -> std::optional<std::pair<double, std::filesystem::path>> {
    testing::RecordedHostOptions recorded;
    for (uint16_t id = 0; id < screens; ++id)
      recorded.monitors.push_back(testing::recorded_fixture(id, "../video_bench/h264_1080p.pkts"));
    recorded.period = 33ms;
    if (recorded.monitors[0].packets.empty()) return std::nullopt;
    testing::FakeMediaHostOptions host_options;
    host_options.script = std::make_shared<testing::RecordedHostScript>(recorded);
    testing::FakeMediaHost host(host_options);
    testing::FakeBroker broker = broker_granting(host);
    static const testing::TempDir dir;
    const std::vector<std::string> environment = viewer_environment(dir, "info");
    const auto log = dir / fmt::format("viewer-{}.log", screens);
    const auto cpu =
        run_program({TAVREN_CLIENT_BINARY, "--max-monitors", std::to_string(screens), "connect",
                     protocol::to_string(broker.address()), "acme", "-", "desk"},
                    environment, log, kWarmUp + kMeasured);
    if (!cpu) return std::nullopt;
    return std::pair{*cpu * double(kMeasured.count()) / double((kWarmUp + kMeasured).count()), log};
  };
  for (auto _ : state) {
    const auto four = run(4);
    const auto one = run(1);
    if (!four || !one) return state.SkipWithError("the viewer or the sample is missing");
    state.SetIterationTime(four->first);
    state.counters["cpu_s_per_10s_four"] = four->first;
    state.counters["cpu_s_per_10s_one"] = one->first;
    state.counters["cpu_ratio"] = four->first / std::max(one->first, 1e-9);
    for (const auto& [window, rate] : window_rates(four->second, kWarmUp))
      state.counters["four_shown_per_s_" + window] = rate;
  }
}

// The bare loop's GL state: the presenter's planar shader on an sRGB surface, two plane
// textures and one triangle over the window.
struct BareGl {
  std::shared_ptr<SDL_Window> window;
  std::shared_ptr<SharedGpu> gpu;
  GlProgram program;
  PlaneTextures planes;
  GlVertexArray vertex_array;
  GlBuffer vertices;
};

std::optional<BareGl> bare_gl(uint32_t video_width, uint32_t video_height) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::nullopt;
  set_window_gl_attributes();
  SDL_Window* made = SDL_CreateWindow("bench", 0, 0, int(kWindowWidth), int(kWindowHeight),
                                      SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (made == nullptr) return std::nullopt;
  std::shared_ptr<SDL_Window> window(made, SDL_DestroyWindow);
  auto gpu = SharedGpu::create(window.get());
  if (!gpu.ok()) return std::nullopt;
  auto program = link_program("bench", fit_vertex_shader(),
                              fit_fragment_shader(FitSource::Planar, ShaderTail::Decode));
  if (!program.ok()) return std::nullopt;
  BareGl gl{window,
            std::move(gpu).value(),
            std::move(program).value(),
            make_plane_textures(media::PixelFormat::Nv12, video_width, video_height),
            make_vertex_array(),
            make_buffer()};
  bind_sampler_unit(gl.program, "y_tex", 0);
  bind_sampler_unit(gl.program, "uv_tex", 1);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  gl::UniformMatrix4fv(gl::GetUniformLocation(gl.program.get(), "transform"), 1, GL_FALSE,
                       identity);
  for (const GLuint texture : {gl.planes.luma.get(), gl.planes.chroma.get()}) {
    gl::BindTexture(GL_TEXTURE_2D, texture);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  const float triangle[6] = {-1, -1, 3, -1, -1, 3};
  gl::BindVertexArray(gl.vertex_array.get());
  gl::BindBuffer(GL_ARRAY_BUFFER, gl.vertices.get());
  gl::BufferData(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_STATIC_DRAW);
  gl::EnableVertexAttribArray(0);
  gl::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  gl::Viewport(0, 0, GLsizei(kWindowWidth), GLsizei(kWindowHeight));
  gl::Enable(GL_FRAMEBUFFER_SRGB);
  return gl;
}

// One decoded picture's planes into the textures, drawn and swapped.
void upload_draw_swap(BareGl& gl, const AVFrame& frame) {
  gl::ActiveTexture(GL_TEXTURE0);
  gl::BindTexture(GL_TEXTURE_2D, gl.planes.luma.get());
  gl::PixelStorei(GL_UNPACK_ROW_LENGTH, frame.linesize[0]);
  gl::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, GL_RED, GL_UNSIGNED_BYTE,
                    frame.data[0]);
  // The decoder's 4:2:0 chroma is planar; NV12 interleaves it, as ours uploads it.
  static std::vector<uint8_t> chroma;
  const int chroma_width = frame.width / 2;
  const int chroma_height = frame.height / 2;
  chroma.resize(size_t(chroma_width) * size_t(chroma_height) * 2);
  for (int y = 0; y < chroma_height; ++y) {
    const uint8_t* u = frame.data[1] + ptrdiff_t(y) * frame.linesize[1];
    const uint8_t* v = frame.data[2] + ptrdiff_t(y) * frame.linesize[2];
    uint8_t* out = chroma.data() + size_t(y) * size_t(chroma_width) * 2;
    for (int x = 0; x < chroma_width; ++x) {
      out[2 * x] = u[x];
      out[2 * x + 1] = v[x];
    }
  }
  gl::ActiveTexture(GL_TEXTURE1);
  gl::BindTexture(GL_TEXTURE_2D, gl.planes.chroma.get());
  gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, chroma_width, chroma_height, GL_RG, GL_UNSIGNED_BYTE,
                    chroma.data());
  gl::DrawArrays(GL_TRIANGLES, 0, 3);
  SDL_GL_SwapWindow(gl.window.get());
  gl::Finish();
}

// The reference: each packet, when the host's pace hands it over, decoded by libavcodec on
// one thread with low delay (as ours), uploaded, drawn and swapped.
void BM_BareDecodeUploadDrawSwap(benchmark::State& state) {
  if (!display()) return state.SkipWithError("no Xvfb");
  const auto sample = testing::read_packet_file(sample_path());
  if (!sample || sample->packets.empty()) return state.SkipWithError("no 1080p sample");
  auto gl = bare_gl(sample->width, sample->height);
  if (!gl) return state.SkipWithError("no GL window");
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->thread_count = 1;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (avcodec_open2(context, codec, nullptr) < 0) return state.SkipWithError("avcodec_open2");
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    std::vector<double> latencies_ms;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto began = Clock::now();
    auto due = began;
    for (size_t i = 0; Clock::now() - began < kMeasured; ++i) {
      std::this_thread::sleep_until(due);  // the host's pace, as the viewer gets the packets
      due += kPeriod;
      const auto& data = sample->packets[i % sample->packets.size()].data;
      const auto in_hand = Clock::now();
      if (av_new_packet(packet, int(data.size())) < 0) continue;
      std::memcpy(packet->data, data.data(), data.size());
      const int sent = avcodec_send_packet(context, packet);
      av_packet_unref(packet);
      if (sent < 0 || avcodec_receive_frame(context, frame) != 0) continue;
      upload_draw_swap(*gl, *frame);
      av_frame_unref(frame);
      latencies_ms.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - in_hand).count());
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const Percentiles measured = percentiles(std::move(latencies_ms));
    state.SetIterationTime(measured.p50_ms / 1000);
    state.counters["p50_ms"] = measured.p50_ms;
    state.counters["p95_ms"] = measured.p95_ms;
    state.counters["cpu_s_per_10s"] = cpu_seconds(after) - cpu_seconds(before);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
}

// The other reference for processor time: ffmpeg decoding the frames of the measured
// seconds (the sample over and over) to its null output on one thread.
void BM_FfmpegDecodesTheSameFrames(benchmark::State& state) {
  const auto sample = testing::read_packet_file(sample_path());
  if (!sample || sample->packets.empty()) return state.SkipWithError("no 1080p sample");
  const testing::TempDir dir;
  const size_t frames = size_t(kMeasured / kPeriod);
  {
    std::ofstream out(dir / "stream.h264", std::ios::binary);
    for (size_t i = 0; i < frames; ++i) {
      const auto& data = sample->packets[i % sample->packets.size()].data;
      out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
  }
  for (auto _ : state) {
    const auto cpu =
        run_program({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1",
                     "-f", "h264", "-i", (dir / "stream.h264").string(), "-f", "null", "-"},
                    {}, dir / "ffmpeg.log", std::nullopt);
    if (!cpu) return state.SkipWithError("ffmpeg failed");
    state.SetIterationTime(*cpu);
    state.counters["cpu_s_per_10s"] = *cpu;
  }
}

BENCHMARK(BM_FourScreensBesideOne)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ViewerReadToShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareDecodeUploadDrawSwap)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_FfmpegDecodesTheSameFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace tavren::client
