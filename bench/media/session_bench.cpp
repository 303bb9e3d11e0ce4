// Host video through the media session (stream reader, host-message channel, loop,
// admission, decode queue) to a decoder that does nothing, beside a bare client that reads
// the same frames off the same kind of stream and hands them to a thread through a plain
// locked queue. Both run against the loopback fake host in this process, so the host's
// send instant, carried in each packet, is on the same clock as the decode thread's take.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>

#include "media/session/run_media_session.hpp"
#include "peers/fake_media_host.hpp"
#include "protocol/frame.hpp"
#include "quic/stream_frames.hpp"
#include "session/host_messages.hpp"
#include "session/open_media_path.hpp"

namespace tavren::media {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using protocol::MediaHostToClient;
using tavren::testing::MediaHostStream;

// Each payload starts with the sender's clock stamp, so this must not fall below the eight bytes
// of an int64_t.
constexpr size_t kPacketBytes = 1024;

// Raw steady_clock ticks, which are nanoseconds in libstdc++ and libc++. Takes::take subtracts the
// same kind of count, so the two agree only within one process.
int64_t ticks_now() {
  return Clock::now().time_since_epoch().count();
}

// Paced: one packet per `gap` so that each one crosses an idle pipeline; otherwise flat out.
std::shared_ptr<tavren::testing::MediaHostScript> sending_script(uint64_t packets,
                                                                 std::chrono::microseconds gap) {
  // The host's side of a run: answer the join, send the stamped packets with pts 1 to `packets`,
  // then End, which is what stops plain_read. A failed join or send returns early, without an End.
  return std::make_shared<tavren::testing::ScriptedSession>(
      [packets, gap](MediaHostStream& s) -> asio::awaitable<void> {
        auto acceptance = tavren::testing::default_acceptance();
        // With datagram media declined, the packets travel on the media stream, the only place
        // plain_read looks for them.
        acceptance.datagram_video = false;
        acceptance.datagram_audio = false;
        const MediaHostToClient reply{acceptance};
        if (!co_await tavren::testing::answer_join(s, reply)) co_return;
        asio::steady_timer pause(co_await asio::this_coro::executor);
        for (uint64_t pts = 1; pts <= packets; ++pts) {
          if (gap.count() > 0) {
            // The gap is counted from the end of the previous send, not from a fixed schedule, so
            // 2000 packets at 500 us take at least one second.
            pause.expires_after(gap);
            co_await pause.async_wait(asio::use_awaitable);
          }
          auto message =
              tavren::testing::video_packet(0, pts, true, protocol::VideoCodec::H264, kPacketBytes);
          auto& packet = std::get<MediaHostToClient::Packet>(message.message).packet;
          std::vector<uint8_t> data(kPacketBytes);
          // Stamped after the packet is built, so that making it is not counted. Time spent
          // waiting inside send is counted, which matters flat out, when the stream can push back.
          const int64_t sent = ticks_now();
          std::memcpy(data.data(), &sent, sizeof sent);
          packet.data = std::move(data);
          if (!(co_await s.send(message)).ok()) co_return;
        }
        const MediaHostToClient end{MediaHostToClient::End{}};
        (void)co_await s.send(end);
        co_await tavren::testing::keep_receiving(s, false);
      });
}

// Send-to-take latencies and the span from the first take to the last.
struct Takes {
  // Guards the fields below while packets are being taken; report reads them without it, after the
  // run has ended.
  std::mutex mutex;
  std::vector<int64_t> latency_ns;
  // Meaningful only while latency_ns holds something: clearing that vector also makes the next
  // take restart the span.
  Clock::time_point first, last;

  void take(const protocol::EncodedPacket& packet) {
    // Read before the lock, so that waiting for the mutex does not add to the latency.
    const auto now = Clock::now();
    int64_t sent = 0;
    // Copied out because the payload bytes need not be aligned for an int64_t. The payload must
    // hold at least eight bytes.
    std::memcpy(&sent, packet.data.data(), sizeof sent);
    std::lock_guard lock(mutex);
    if (latency_ns.empty()) first = now;
    last = now;
    latency_ns.push_back(now.time_since_epoch().count() - sent);
  }
};

// Stamps each packet at the moment a decoder would get it and reports success at once, so no
// decoding time enters the figures. It keeps a reference, so the Takes must outlive the session.
class TakingSink final : public FrameSink {
 public:
  explicit TakingSink(Takes& takes) : takes_(takes) {}
  void new_monitor(uint16_t) override {}
  bool decode(uint16_t, MonitorDecoders&, const protocol::EncodedPacket& packet) override {
    takes_.take(packet);
    return true;
  }

 private:
  Takes& takes_;
};

// One fake host, a grant that leads to it, and an io_context run by two threads for the client
// side. Each benchmark iteration builds a new one, so no connection carries over.
struct Loopback {
  asio::io_context io;
  // Keeps io.run() from returning while nothing is queued yet; the threads start before the first
  // coroutine is spawned.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  // With two threads running the context, the strand keeps the client coroutine from running on
  // both at once.
  asio::strand<asio::io_context::executor_type> strand = asio::make_strand(io);
  std::vector<std::thread> threads;
  std::unique_ptr<tavren::testing::FakeMediaHost> host;
  protocol::SessionGrant grant;

  explicit Loopback(std::shared_ptr<tavren::testing::MediaHostScript> script) {
    tavren::testing::FakeMediaHostOptions options;
    options.script = std::move(script);
    host = std::make_unique<tavren::testing::FakeMediaHost>(options);
    protocol::NativeHandoff native;
    native.media_token = "token";
    native.relay_endpoint = protocol::to_string(host->address());
    native.host_cert_sha256 = host->pin();
    grant.session = protocol::SessionId("bench");
    grant.handoff.value = native;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([this] { io.run(); });
  }
  // The host goes first, while the io threads still run. The threads are joined here, before the
  // context they use is destroyed; destroying a joinable std::thread would terminate the process.
  ~Loopback() {
    host.reset();
    work.reset();
    io.stop();
    for (auto& thread : threads)
      thread.join();
  }
};

// The grant is taken by value so that it lives in the coroutine frame; `takes` is only pointed to
// and must outlive the run. A path that fails to open ends quietly, and report then finds no
// latencies.
asio::awaitable<void> open_and_run(protocol::SessionGrant grant, Takes* takes) {
  auto path = co_await session::open_media_path(grant);
  if (!path.ok()) co_return;
  SessionRecipe recipe;
  recipe.frame_sink = std::make_unique<TakingSink>(*takes);
  auto session =
      run_media_session(std::move(*path), JoinTicket{grant.session, "token"}, std::move(recipe));
  auto ended = co_await std::move(session);
  (void)ended;
}

void run_session(Loopback& loop, Takes& takes) {
  // The future blocks the benchmark's own thread until the session is over, and rethrows what the
  // coroutine threw.
  auto done = asio::co_spawn(loop.strand, open_and_run(loop.grant, &takes), asio::use_future);
  done.get();
}

// Reads until End, a read error or a message that does not decode. The pointers refer to
// run_plain_reader's locals, which stay alive because it waits for this coroutine.
asio::awaitable<void> plain_read(protocol::SessionGrant grant, std::mutex* mutex,
                                 std::condition_variable* arrived,
                                 std::deque<protocol::EncodedPacket>* queue) {
  auto path = co_await session::open_media_path(grant);
  if (!path.ok()) co_return;
  const protocol::ClientToMediaHost join{protocol::Join{}};
  (void)co_await session::send_framed_message(path->media_stream, join);
  for (;;) {
    auto frame =
        co_await quic::read_media_frame(path->media_stream, protocol::kMediaStreamFrameBound);
    if (!frame.ok()) break;
    auto message = protocol::decode_host_message(std::move(*frame));
    if (!message.ok()) break;
    auto* video = std::get_if<MediaHostToClient::Packet>(&message->message);
    if (std::holds_alternative<MediaHostToClient::End>(message->message)) break;
    // The reply to the join comes through this loop too; it is neither a packet nor End, and is
    // passed over.
    if (!video) continue;
    {
      std::lock_guard lock(*mutex);
      queue->push_back(std::move(video->packet));
    }
    // Notified after the lock is released, so that the woken consumer does not run straight into a
    // held mutex.
    arrived->notify_one();
  }
  (void)path->media_stream.finish();
}

// The bare client: framed reads into a locked queue that a thread empties.
void run_plain_reader(Loopback& loop, Takes& takes) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<protocol::EncodedPacket> queue;
  bool ended = false;
  std::thread consumer([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      // An ended stream alone does not stop the consumer: it returns only once the queue is empty
      // as well, so the last packets are still taken.
      arrived.wait(lock, [&] { return !queue.empty() || ended; });
      if (queue.empty()) return;
      protocol::EncodedPacket packet = std::move(queue.front());
      queue.pop_front();
      // Unlocked while the packet is recorded, so that the reader can go on pushing.
      lock.unlock();
      takes.take(packet);
      lock.lock();
    }
  });
  auto done = asio::co_spawn(loop.strand, plain_read(loop.grant, &mutex, &arrived, &queue),
                             asio::use_future);
  done.get();
  {
    std::lock_guard lock(mutex);
    // Set under the mutex, otherwise the consumer could test the condition, miss the change and
    // then sleep through the notify. By now the reader has finished, so nothing is pushed after
    // it.
    ended = true;
  }
  arrived.notify_one();
  consumer.join();
}

void report(benchmark::State& state, Takes& takes) {
  auto latencies = takes.latency_ns;
  if (latencies.empty()) {
    state.SkipWithError("nothing arrived");
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  // The index is rounded down: for 2000 packets p99 is 0.99 * 1999 = 1979.01, so element 1979 of
  // the sorted list. The division turns nanoseconds into microseconds.
  const auto at = [&](double q) {
    return static_cast<double>(latencies[static_cast<size_t>(q * (latencies.size() - 1))]) / 1e3;
  };
  const double span = std::chrono::duration<double>(takes.last - takes.first).count();
  // N takes span N - 1 intervals, hence the subtraction. A single packet has no span and reports
  // 0.
  state.counters["msgs_per_s"] = span > 0 ? static_cast<double>(latencies.size() - 1) / span : 0;
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["packets"] = static_cast<double>(latencies.size());
}

// Chooses the client at compile time. The counters describe the last iteration, since the
// latencies are cleared at the start of each; the benchmark's own time also covers starting and
// closing the host, which msgs_per_s leaves out.
template <bool kSession>
void run(benchmark::State& state, uint64_t packets, std::chrono::microseconds gap) {
  Takes takes;
  for (auto _ : state) {
    takes.latency_ns.clear();
    Loopback loop(sending_script(packets, gap));
    if constexpr (kSession) {
      run_session(loop, takes);
    } else {
      run_plain_reader(loop, takes);
    }
  }
  report(state, takes);
}

void BM_SessionFlatOut(benchmark::State& state) {
  run<true>(state, 20000, 0us);
}
void BM_PlainReadFlatOut(benchmark::State& state) {
  run<false>(state, 20000, 0us);
}
void BM_SessionPaced(benchmark::State& state) {
  run<true>(state, 2000, 500us);
}
void BM_PlainReadPaced(benchmark::State& state) {
  run<false>(state, 2000, 500us);
}

// Wall time, because the work happens on other threads and the CPU time of this one would miss it.
// One iteration is enough: it already sends thousands of packets.
BENCHMARK(BM_SessionFlatOut)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadFlatOut)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPaced)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadPaced)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavren::media
