// Audio reception and playback: the decode-and-queue cost of one 20 ms frame beside bare
// opus_decode_float on the same packets, and the latency from a packet's arrival to the
// device callback taking its first sample.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "client/audio/playback_callback.hpp"
#include "client/audio/playback_controller.hpp"
#include "media/audio/audio_reception.hpp"
#include "media/audio/opus_audio_decoder.hpp"
#include "media/audio/tests/opus_tone_stream.hpp"

namespace tavren::client {
namespace {

const std::vector<protocol::AudioPacket>& packets() {
  static const auto stream = media::testing::encode_tone_stream(250);
  return stream.packets;
}

void BM_BareOpusDecodeFloat(benchmark::State& state) {
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
  std::vector<float> pcm(1920);
  size_t k = 0;
  for (auto _ : state) {
    const auto& data = packets()[k++ % packets().size()].data;
    benchmark::DoNotOptimize(opus_decode_float(
        decoder, data.data(), static_cast<opus_int32>(data.size()), pcm.data(), 960, 0));
  }
  opus_decoder_destroy(decoder);
}
BENCHMARK(BM_BareOpusDecodeFloat);

// Hands frames to the session side of playback, with no device behind it.
class QueueSink final : public media::AudioSink {
 public:
  explicit QueueSink(PlaybackController& controller) : controller_(controller) {}
  Status play(const media::PcmFrame& frame) override {
    controller_.queue_audio_frame(frame);
    return {};
  }

 private:
  PlaybackController& controller_;
};

// Jitter buffer, Opus decode, conversion and the playback queue, with the device's part
// (taking the frame out again) done by hand.
void BM_ReceiveDecodeAndQueue(benchmark::State& state) {
  auto shared = std::make_shared<PlaybackShared>(new_volume_cell(), 1.0F);
  PlaybackController controller(shared, 48000, 2, {}, platform::system_clock());
  QueueSink sink(controller);
  media::OpusAudioDecoder decoder;
  media::AudioReception reception(1, decoder, sink);
  shared->refill_to = 0;
  uint64_t seq = 0;
  for (auto _ : state) {
    auto packet = packets()[seq % packets().size()];
    packet.seq = seq++;
    reception.receive(std::move(packet));
    std::lock_guard guard(shared->lock);
    shared->queue.drop_front(1920);
  }
}
BENCHMARK(BM_ReceiveDecodeAndQueue);

// The device side with a note of when it took how much.
struct TimedCallback {
  PlaybackCallback callback;
  std::vector<std::pair<std::chrono::steady_clock::time_point, uint64_t>> taken;
  std::atomic<size_t> count{0};
};

void SDLCALL timed_fill(void* userdata, Uint8* stream, int len) {
  auto* timed = static_cast<TimedCallback*>(userdata);
  fill_audio_buffer(timed->callback,
                    {reinterpret_cast<float*>(stream), static_cast<size_t>(len) / sizeof(float)});
  const auto now = std::chrono::steady_clock::now();
  uint64_t removed = 0;
  {
    std::lock_guard guard(timed->callback.shared()->lock);
    removed = timed->callback.shared()->queue.removed_total();
  }
  const size_t at = timed->count.load(std::memory_order_relaxed);
  if (at < timed->taken.size()) {
    timed->taken[at] = {now, removed};
    timed->count.store(at + 1, std::memory_order_release);
  }
}

// Packets arrive every 20 ms for 3 s; the device (SDL's dummy driver, in real time, 10 ms
// buffers) plays at the initial target depth of 5760 samples.
void BM_ArrivalToDeviceLatency(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  SDL_InitSubSystem(SDL_INIT_AUDIO);
  std::vector<double> latencies_ms;
  for (auto _ : state) {
    auto shared = std::make_shared<PlaybackShared>(new_volume_cell(), 1.0F);
    PlaybackController controller(shared, 48000, 2, {}, platform::system_clock());
    TimedCallback timed{PlaybackCallback(shared, 2), {}, {}};
    timed.taken.resize(4096);
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 480;
    wanted.callback = timed_fill;
    wanted.userdata = &timed;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) {
      state.SkipWithError(SDL_GetError());
      break;
    }
    SDL_PauseAudioDevice(device, 0);

    QueueSink sink(controller);
    media::OpusAudioDecoder decoder;
    media::AudioReception reception(1, decoder, sink);
    std::vector<std::pair<std::chrono::steady_clock::time_point, uint64_t>> arrived;
    auto due = std::chrono::steady_clock::now();
    for (size_t k = 0; k < 150; ++k) {
      std::this_thread::sleep_until(due);
      due += std::chrono::milliseconds(20);
      uint64_t position = 0;
      {
        std::lock_guard guard(shared->lock);
        position = shared->queue.appended_total();
      }
      arrived.emplace_back(std::chrono::steady_clock::now(), position);
      reception.receive(packets()[k]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SDL_CloseAudioDevice(device);

    const size_t records = timed.count.load(std::memory_order_acquire);
    for (const auto& [at, position] : arrived) {
      for (size_t r = 0; r < records; ++r) {
        if (timed.taken[r].second > position) {
          latencies_ms.push_back(
              std::chrono::duration<double, std::milli>(timed.taken[r].first - at).count());
          break;
        }
      }
    }
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (latencies_ms.empty()) return;
  std::sort(latencies_ms.begin(), latencies_ms.end());
  state.counters["p50_ms"] = latencies_ms[latencies_ms.size() / 2];
  state.counters["p99_ms"] = latencies_ms[latencies_ms.size() * 99 / 100];
  state.counters["frames"] = static_cast<double>(latencies_ms.size());
}
BENCHMARK(BM_ArrivalToDeviceLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavren::client
