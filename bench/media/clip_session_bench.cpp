// A 1080p60 H.264 session end to end: the loopback fake host sends a committed clip
// (tests/fixtures/video_bench/h264_1080p60_20m.pkts, one second looped) at 60 pictures a
// second for ten seconds, and the viewer's real path (QUIC on one runtime thread, the
// media session, the decode thread, libavcodec) decodes every picture to a sink that drops
// it. Beside it, in the same rounds, `ffmpeg -threads 1 -f null` decodes the same ten
// seconds. The viewer's CPU is the process's less the host's thread, which the host's
// script reads where it runs.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <benchmark/benchmark.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>

#include "bench/quic/cpu_clock.hpp"
#include "media/decode/avcodec_decoder.hpp"
#include "media/decode/tests/decode_fixtures.hpp"
#include "media/session/open_and_run_session.hpp"
#include "peers/fake_media_host.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tavren::media {
namespace {

using Clock = std::chrono::steady_clock;
using protocol::MediaHostToClient;
using tavren::testing::MediaHostStream;

constexpr int kRate = 60;
constexpr int kSeconds = 10;
constexpr uint64_t kPictures = uint64_t{kRate} * kSeconds;

const std::vector<protocol::EncodedPacket>& clip() {
  static const auto packets = testing::fixture_packets("h264_1080p60_20m.pkts", "video_bench");
  return packets;
}

// The host's own CPU, read on its thread as it starts sending and once it has sent.
struct HostCpu {
  std::atomic<double> start{0};
  std::atomic<double> end{0};
};

std::shared_ptr<tavren::testing::MediaHostScript> clip_script(std::shared_ptr<HostCpu> cpu) {
  return std::make_shared<tavren::testing::ScriptedSession>(
      [cpu](MediaHostStream& s) -> asio::awaitable<void> {
        auto acceptance = tavren::testing::default_acceptance();
        acceptance.datagram_video = false;
        acceptance.datagram_audio = false;
        // Named: GCC 12 destroys a temporary in a co_await's arguments twice.
        const MediaHostToClient reply{acceptance};
        if (!co_await tavren::testing::answer_join(s, reply)) co_return;
        cpu->start = bench::thread_cpu_seconds();
        asio::steady_timer pace(co_await asio::this_coro::executor);
        const auto first = Clock::now();
        const auto& packets = clip();
        for (uint64_t i = 0; i < kPictures; ++i) {
          pace.expires_at(first + std::chrono::microseconds(i * 1'000'000 / kRate));
          co_await pace.async_wait(asio::use_awaitable);
          const auto& source = packets[i % packets.size()];
          auto message = tavren::testing::video_packet(0, 1 + i * 1000 / kRate, source.keyframe,
                                                       protocol::VideoCodec::H264, 0);
          auto& packet = std::get<MediaHostToClient::Packet>(message.message).packet;
          packet.width = source.width;
          packet.height = source.height;
          packet.data = source.data;
          if (!(co_await s.send(message)).ok()) co_return;
        }
        const MediaHostToClient end{MediaHostToClient::End{}};
        (void)co_await s.send(end);
        cpu->end = bench::thread_cpu_seconds();
        co_await tavren::testing::keep_receiving(s, false);
      });
}

// Decodes each packet on the real path and drops the picture.
class DroppingSink final : public FrameSink {
 public:
  explicit DroppingSink(std::atomic<uint64_t>& pictures) : pictures_(pictures) {}
  void new_monitor(uint16_t) override {}
  bool decode(uint16_t, MonitorDecoders& decoders, const protocol::EncodedPacket& packet) override {
    const bool decoded = decode_packet(decoders, packet).has_value();
    pictures_ += decoded;
    return decoded;
  }

 private:
  std::atomic<uint64_t>& pictures_;
};

// The viewer's own start: the grant's path opened and the session run over it.
asio::awaitable<void> run_viewer(protocol::SessionGrant grant, std::atomic<uint64_t>* pictures) {
  SessionRecipe recipe;
  recipe.frame_sink = std::make_unique<DroppingSink>(*pictures);
  recipe.platform_decoders = avcodec_decoder_opener({.force_software = true, .zero_copy = false});
  (void)co_await open_and_run_session(std::move(grant), std::move(recipe));
}

struct SessionRun {
  double viewer_cpu = 0;
  uint64_t pictures = 0;
};

// One session on one runtime thread, as the viewer runs it.
SessionRun run_session() {
  auto host_cpu = std::make_shared<HostCpu>();
  tavren::testing::FakeMediaHostOptions options;
  options.script = clip_script(host_cpu);
  tavren::testing::FakeMediaHost host(options);
  const protocol::SessionGrant grant = tavren::testing::direct_grant(host);

  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread runtime([&io] { io.run(); });
  std::atomic<uint64_t> pictures{0};
  const double before = bench::process_cpu_seconds();
  asio::co_spawn(asio::make_strand(io), run_viewer(grant, &pictures), asio::use_future).get();
  const double spent = bench::process_cpu_seconds() - before;
  work.reset();
  io.stop();
  runtime.join();
  return {spent - (host_cpu->end - host_cpu->start), pictures.load()};
}

// ffmpeg's processor time for the same ten seconds as one Annex B file, or negative.
double ffmpeg_seconds(const tavren::testing::TempDir& dir) {
  const auto stream = dir / "ten_seconds.h264";
  if (!std::filesystem::exists(stream)) {
    std::ofstream out(stream, std::ios::binary);
    for (uint64_t i = 0; i < kPictures; ++i) {
      const auto& data = clip()[i % clip().size()].data;
      out.write(reinterpret_cast<const char*>(data.data()),
                static_cast<std::streamsize>(data.size()));
    }
  }
  const double before = bench::children_cpu_seconds();
  auto child = tavren::testing::ChildProcess::start(
      {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1", "-f", "h264",
       "-i", stream.string(), "-f", "null", "-"},
      dir / "ffmpeg.log");
  if (!child.ok() || child->wait_for(std::chrono::seconds(120)) != 0) return -1;
  return bench::children_cpu_seconds() - before;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Each round runs ffmpeg, then the session; the ratio is the median of the rounds' own.
void BM_Session1080p60BesideFfmpeg(benchmark::State& state) {
  if (clip().empty()) return state.SkipWithError("no clip: make_media_fixtures.py --session-clip");
  const tavren::testing::TempDir dir;
  std::vector<double> ratios, ours, theirs;
  uint64_t lost = 0;
  for (auto _ : state) {
    const double ffmpeg = ffmpeg_seconds(dir);
    if (ffmpeg <= 0) return state.SkipWithError("ffmpeg failed");
    const SessionRun session = run_session();
    lost += kPictures - std::min(kPictures, session.pictures);
    ours.push_back(session.viewer_cpu);
    theirs.push_back(ffmpeg);
    ratios.push_back(session.viewer_cpu / ffmpeg);
  }
  state.counters["viewer_cpu_s"] = median(ours);
  state.counters["ffmpeg_cpu_s"] = median(theirs);
  state.counters["ratio"] = median(ratios);
  state.counters["pictures_lost"] = static_cast<double>(lost);
  state.SetLabel("10 s of 1080p60 H.264; CPU seconds per run, medians of the rounds");
}

BENCHMARK(BM_Session1080p60BesideFfmpeg)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tavren::media
