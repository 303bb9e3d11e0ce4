// Each 1080p sample through our decoder layer beside the same library called bare on the
// same packets, and the capture's BT.709 conversion beside libswscale's NV12 to RGBA.
// Both sides of a pair open their decoder once per pass over the stream, so a pass
// always starts at the keyframe. Items are frames: compare time per item. The H.264 sample
// also goes through the ffmpeg program as a second reference.
#include <benchmark/benchmark.h>
#include <dav1d/dav1d.h>
#include <turbojpeg.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "media/decode/avcodec_decoder.hpp"
#include "media/decode/bt709_to_rgba.hpp"
#include "media/decode/monitor_decoders.hpp"
#include "media/decode/tests/decode_fixtures.hpp"
#include "support/child_process.hpp"
#include "support/media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tavren;

std::vector<protocol::EncodedPacket> sample(const char* name) {
  return media::testing::fixture_packets(name, "video_bench");
}

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Hands a decoded I420 picture on as a copy: out of the library's buffers into a
// tight NV12 buffer of its own (libswscale's unscaled I420 to NV12, into memory not cleared
// first), the least output work a caller that keeps the picture can do.
class Nv12HandOff {
 public:
  Nv12HandOff() = default;
  Nv12HandOff(const Nv12HandOff&) = delete;
  Nv12HandOff& operator=(const Nv12HandOff&) = delete;
  ~Nv12HandOff() { sws_freeContext(converter_); }

  void operator()(const uint8_t* const planes[3], const int strides[3], int w, int h) {
    converter_ = sws_getCachedContext(converter_, w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_NV12,
                                      SWS_POINT, nullptr, nullptr, nullptr);
    const size_t luma = size_t(w) * h;
    const std::unique_ptr<uint8_t[]> nv12(new uint8_t[luma + luma / 2]);
    uint8_t* target[2] = {nv12.get(), nv12.get() + luma};
    const int target_strides[2] = {w, w};
    sws_scale(converter_, planes, strides, 0, h, target, target_strides);
    benchmark::DoNotOptimize(nv12.get());
  }

 private:
  SwsContext* converter_ = nullptr;
};

const std::vector<protocol::EncodedPacket>& av1_sample() {
  static const auto packets = sample("av1_1080p.pkts");
  return packets;
}
const std::vector<protocol::EncodedPacket>& vp8_sample() {
  static const auto packets = sample("vp8_1080p.pkts");
  return packets;
}
const std::vector<protocol::EncodedPacket>& mjpeg_sample() {
  static const auto packets = sample("mjpeg_1080p.pkts");
  return packets;
}

const std::vector<protocol::EncodedPacket>& h264_sample() {
  static const auto packets = sample("h264_1080p.pkts");
  return packets;
}

// With `kept` one decoder serves every pass, as in a session, where it lives as long as
// the monitor; otherwise each pass opens its own.
void ours(benchmark::State& state, const std::vector<protocol::EncodedPacket>& packets,
          bool kept = false) {
  if (packets.empty()) return state.SkipWithError("no sample: run make_media_fixtures.py --bench");
  int64_t frames = 0;
  std::optional<media::MonitorDecoders> decoders;
  for (auto _ : state) {
    if (!kept || !decoders) decoders.emplace(media::avcodec_decoder_opener());
    for (const auto& packet : packets) {
      auto frame = media::decode_packet(*decoders, packet);
      frames += frame.has_value();
      benchmark::DoNotOptimize(frame);
    }
  }
  state.SetItemsProcessed(frames);
}

void BM_OursAv1(benchmark::State& state) {
  ours(state, av1_sample());
}
void BM_OursVp8(benchmark::State& state) {
  ours(state, vp8_sample());
}
void BM_OursMjpeg(benchmark::State& state) {
  ours(state, mjpeg_sample());
}

// Argument 1: the decoder is kept across passes (the sample opens with its parameter sets
// and an IDR picture, so every pass starts clean); 0: opened per pass.
void BM_OursH264(benchmark::State& state) {
  ours(state, h264_sample(), state.range(0) == 1);
}

// The same settings as ours: one thread, low delay, each access unit a packet. With
// `to_nv12` each picture is also handed on as NV12, as ours did before it kept the planes.
void bare_libavcodec_h264(benchmark::State& state, bool to_nv12) {
  const auto& packets = h264_sample();
  const bool kept = state.range(0) == 1;
  Nv12HandOff hand_off;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVPacket* av_packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVCodecContext* context = nullptr;
  int64_t frames = 0;
  for (auto _ : state) {
    if (!kept || context == nullptr) {
      avcodec_free_context(&context);
      context = avcodec_alloc_context3(codec);
      context->thread_count = 1;
      context->flags |= AV_CODEC_FLAG_LOW_DELAY;
      if (avcodec_open2(context, codec, nullptr) < 0) return state.SkipWithError("avcodec_open2");
    }
    for (const auto& packet : packets) {
      if (av_new_packet(av_packet, static_cast<int>(packet.data.size())) < 0) continue;
      std::memcpy(av_packet->data, packet.data.data(), packet.data.size());
      const int sent = avcodec_send_packet(context, av_packet);
      av_packet_unref(av_packet);
      if (sent < 0) continue;
      if (avcodec_receive_frame(context, frame) == 0) {
        ++frames;
        benchmark::DoNotOptimize(frame->data[0]);
        if (to_nv12) hand_off(frame->data, frame->linesize, frame->width, frame->height);
        av_frame_unref(frame);
      }
    }
  }
  avcodec_free_context(&context);
  av_frame_free(&frame);
  av_packet_free(&av_packet);
  state.SetItemsProcessed(frames);
}

void BM_BareLibavcodecH264(benchmark::State& state) {
  bare_libavcodec_h264(state, false);
}
void BM_BareLibavcodecH264ToNv12(benchmark::State& state) {
  bare_libavcodec_h264(state, true);
}

// The ffmpeg program's processor time (user and system) to decode `path` to its null
// output on one thread, or a negative number when it failed.
double ffmpeg_null_seconds(const std::filesystem::path& path, const std::filesystem::path& log) {
  const double before = children_cpu_seconds();
  auto child = tavren::testing::ChildProcess::start(
      {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1", "-f", "h264",
       "-i", path.string(), "-f", "null", "-"},
      log);
  if (!child.ok() || child->wait_for(std::chrono::seconds(120)) != 0) return -1;
  return children_cpu_seconds() - before;
}

// The ffmpeg program's own decode of the same stream, as a second reference. Its start
// (loading, probing) is taken out: each round decodes the sample once and then ten times
// over in one file (every copy opens with its parameter sets and an IDR picture), and the
// difference in processor time is the cost of the nine extra copies' frames.
void BM_FfmpegNullH264(benchmark::State& state) {
  const auto& packets = h264_sample();
  if (packets.empty()) return state.SkipWithError("no sample: run make_media_fixtures.py --bench");
  const tavren::testing::TempDir dir;
  constexpr int kCopies = 10;
  auto write_copies = [&packets](const std::filesystem::path& path, int copies) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < copies; ++i) {
      for (const auto& packet : packets)
        out.write(reinterpret_cast<const char*>(packet.data.data()),
                  static_cast<std::streamsize>(packet.data.size()));
    }
  };
  write_copies(dir / "once.h264", 1);
  write_copies(dir / "many.h264", kCopies);
  int64_t frames = 0;
  for (auto _ : state) {
    const double once = ffmpeg_null_seconds(dir / "once.h264", dir / "ffmpeg.log");
    const double many = ffmpeg_null_seconds(dir / "many.h264", dir / "ffmpeg.log");
    if (once < 0 || many < 0) return state.SkipWithError("ffmpeg failed");
    state.SetIterationTime(std::max(many - once, 1e-6));
    frames += (kCopies - 1) * static_cast<int64_t>(packets.size());
  }
  state.SetItemsProcessed(frames);
}

void bare_dav1d(benchmark::State& state, bool to_nv12) {
  const auto& packets = av1_sample();
  Nv12HandOff hand_off;
  int64_t frames = 0;
  for (auto _ : state) {
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    settings.n_threads = 1;
    settings.max_frame_delay = 1;
    Dav1dContext* context = nullptr;
    if (dav1d_open(&context, &settings) != 0) return state.SkipWithError("dav1d_open");
    for (const auto& packet : packets) {
      Dav1dData data{};
      std::memcpy(dav1d_data_create(&data, packet.data.size()), packet.data.data(),
                  packet.data.size());
      while (data.sz > 0) {
        const int result = dav1d_send_data(context, &data);
        if (result != 0 && result != DAV1D_ERR(EAGAIN)) break;
      }
      dav1d_data_unref(&data);
      Dav1dPicture picture{};
      if (dav1d_get_picture(context, &picture) == 0) {
        ++frames;
        benchmark::DoNotOptimize(picture.data[0]);
        if (to_nv12) {
          const uint8_t* planes[3] = {static_cast<const uint8_t*>(picture.data[0]),
                                      static_cast<const uint8_t*>(picture.data[1]),
                                      static_cast<const uint8_t*>(picture.data[2])};
          const int strides[3] = {static_cast<int>(picture.stride[0]),
                                  static_cast<int>(picture.stride[1]),
                                  static_cast<int>(picture.stride[1])};
          hand_off(planes, strides, picture.p.w, picture.p.h);
        }
        dav1d_picture_unref(&picture);
      }
    }
    dav1d_close(&context);
  }
  state.SetItemsProcessed(frames);
}

void BM_BareDav1d(benchmark::State& state) {
  bare_dav1d(state, false);
}
void BM_BareDav1dToNv12(benchmark::State& state) {
  bare_dav1d(state, true);
}

void bare_libvpx(benchmark::State& state, bool to_nv12) {
  const auto& packets = vp8_sample();
  Nv12HandOff hand_off;
  int64_t frames = 0;
  for (auto _ : state) {
    vpx_codec_ctx_t context{};
    if (vpx_codec_dec_init(&context, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK) {
      return state.SkipWithError("vpx_codec_dec_init");
    }
    for (const auto& packet : packets) {
      if (vpx_codec_decode(&context, packet.data.data(), static_cast<unsigned>(packet.data.size()),
                           nullptr, 0) != VPX_CODEC_OK) {
        continue;
      }
      vpx_codec_iter_t iterator = nullptr;
      if (const vpx_image_t* image = vpx_codec_get_frame(&context, &iterator)) {
        ++frames;
        benchmark::DoNotOptimize(image->planes[0]);
        if (to_nv12) {
          const int w = static_cast<int>(image->d_w), h = static_cast<int>(image->d_h);
          hand_off(image->planes, image->stride, w, h);
        }
      }
    }
    vpx_codec_destroy(&context);
  }
  state.SetItemsProcessed(frames);
}

void BM_BareLibvpx(benchmark::State& state) {
  bare_libvpx(state, false);
}
void BM_BareLibvpxToNv12(benchmark::State& state) {
  bare_libvpx(state, true);
}

// A fresh picture buffer per frame, as a decoder that hands its pictures on must take.
void BM_BareTurboJpeg(benchmark::State& state) {
  const auto& packets = mjpeg_sample();
  int64_t frames = 0;
  for (auto _ : state) {
    tjhandle handle = tjInitDecompress();
    for (const auto& packet : packets) {
      int width = 0, height = 0, subsampling = 0, colour_space = 0;
      if (tjDecompressHeader3(handle, packet.data.data(), packet.data.size(), &width, &height,
                              &subsampling, &colour_space) != 0) {
        continue;
      }
      const std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(width) * height * 4]);
      if (tjDecompress2(handle, packet.data.data(), packet.data.size(), pixels.get(), width,
                        width * 4, height, TJPF_BGRA, 0) == 0) {
        ++frames;
        benchmark::DoNotOptimize(pixels.get());
      }
    }
    tjDestroy(handle);
  }
  state.SetItemsProcessed(frames);
}

const media::CpuFrame& nv12_1080p() {
  static const media::CpuFrame frame = [] {
    media::MonitorDecoders decoders;
    auto decoded = media::decode_packet(decoders, av1_sample().at(0));
    return decoded ? std::get<media::CpuFrame>(*decoded) : media::CpuFrame{};
  }();
  return frame;
}

void BM_OursBt709Nv12ToRgba(benchmark::State& state) {
  const media::CpuFrame& frame = nv12_1080p();
  if (frame.data.empty()) return state.SkipWithError("no sample");
  for (auto _ : state) {
    auto rgba = media::frame_to_rgba(frame);
    benchmark::DoNotOptimize(rgba);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SwscaleNv12ToRgba(benchmark::State& state) {
  const media::CpuFrame& frame = nv12_1080p();
  if (frame.data.empty()) return state.SkipWithError("no sample");
  const int w = static_cast<int>(frame.width);
  const int h = static_cast<int>(frame.height);
  SwsContext* context = sws_getContext(w, h, AV_PIX_FMT_NV12, w, h, AV_PIX_FMT_RGBA, SWS_POINT,
                                       nullptr, nullptr, nullptr);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(context, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
  const uint8_t* source[2] = {frame.data.data(), frame.data.data() + size_t(w) * h};
  const int source_strides[2] = {w, w};
  for (auto _ : state) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    uint8_t* target[1] = {rgba.data()};
    const int target_strides[1] = {w * 4};
    sws_scale(context, source, source_strides, 0, h, target, target_strides);
    benchmark::DoNotOptimize(rgba);
  }
  sws_freeContext(context);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_OursAv1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDav1d)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDav1dToNv12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursH264)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibavcodecH264)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibavcodecH264ToNv12)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegNullH264)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursVp8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibvpx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibvpxToNv12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursMjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTurboJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursBt709Nv12ToRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleNv12ToRgba)->Unit(benchmark::kMillisecond);

}  // namespace
