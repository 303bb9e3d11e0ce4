// Connect to first PNG on loopback: from the broker connect to the first picture written by
// a capture sink (broker, grant, media path, opening exchange, the picture's transfer,
// decode, PNG), beside the bare QUIC handshake with the same host plus receiving, decoding
// and writing that first picture, in the same run. The ratio is what the session's set-up
// adds to the transport and the decoder. The first reference, which decodes a copy of the
// picture it already holds and so leaves the transfer to the capture alone, stays beside it.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "bench/support/bare_connection.hpp"
#include "brokerd/broker_client.hpp"
#include "client/session/broker_grant.hpp"
#include "client/session/session_options.hpp"
#include "client/session/viewer_recipe.hpp"
#include "client/viewer_prefs.hpp"
#include "media/decode/capture_frame_sink.hpp"
#include "media/decode/png_writer.hpp"
#include "media/decode/rle_codec.hpp"
#include "media/session/connect_session.hpp"
#include "peers/fake_broker.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/pattern_host_script.hpp"
#include "platform/cross_thread_signal.hpp"
#include "protocol/frame.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "quic/client_configs.hpp"
#include "quic/on_strand.hpp"
#include "quic/stream_frames.hpp"
#include "support/temp_dir.hpp"

namespace tavren::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::string direct_grant_json(const testing::FakeMediaHost& host) {
  return fmt::format(
      R"({{"session":"bench","host":"host-1","desktop":"dev-desktop",)"
      R"("expires_at_unix_ms":1906502400000,"handoff":{{"Native":{{"media_token":"media-token",)"
      R"("relay_endpoint":"{}","via_relay":false,"host_cert_sha256":"{}",)"
      R"("p2p":false,"p2p_local":false,"relay_family":null}}}}}})",
      protocol::to_string(host.address()), host.pin());
}

// The network runtime as the capture runs it: two threads.
struct Runtime {
  Runtime() : work(asio::make_work_guard(io)) {
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([this] { io.run(); });
  }
  ~Runtime() {
    work.reset();
    for (auto& thread : threads)
      thread.join();
  }
  asio::io_context io{2};
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::vector<std::thread> threads;
};

template <typename T>
T run_on(asio::strand<asio::io_context::executor_type>& strand, asio::awaitable<T> body) {
  return asio::co_spawn(strand, std::move(body), asio::use_future).get();
}

// When the capture's first picture was saved, as its listener on the decode thread tells
// it; the signal wakes the capture then, or when the session ends without one.
class FirstSaved {
 public:
  explicit FirstSaved(asio::any_io_executor executor) : signal_(std::move(executor)) {}
  void saved() {
    std::call_once(once_, [this] {
      at_.store(Clock::now().time_since_epoch().count());
      signal_.notify();
    });
  }
  void ended() { signal_.notify(); }
  asio::awaitable<std::optional<Clock::time_point>> wait() {
    co_await signal_.wait();
    const auto at = at_.load();
    if (at == 0) co_return std::nullopt;
    co_return Clock::time_point(Clock::duration(at));
  }

 private:
  std::once_flag once_;
  std::atomic<Clock::rep> at_{0};
  platform::CrossThreadSignal signal_;
};

// One capture until its first picture is on disk; then the session is closed and the
// broker session released outside the measured time. Gives the time to the first PNG.
asio::awaitable<std::optional<Clock::duration>> capture_once(protocol::SocketAddress broker,
                                                             std::filesystem::path out) {
  // The executor is taken first: with g++ 12 the handler and the session's awaitable would
  // be destroyed twice as temporaries beside a co_await.
  const auto executor = co_await asio::this_coro::executor;
  const auto start = Clock::now();
  auto granting = client::obtain_broker_grant({broker, "acme", "c", "dev-desktop"});
  auto granted = co_await std::move(granting);
  if (!granted.ok()) co_return std::nullopt;
  brokerd::BrokerChannel channel = std::move(granted->channel);

  auto inputs = std::make_shared<media::CaptureSessionInputs>();
  inputs->grant = std::move(granted->grant);
  inputs->target.out_path = std::move(out);
  inputs->recipe =
      client::viewer_recipe(media::capture_frame_sink(inputs->target),
                            client::session_options(client::viewer_prefs(), std::nullopt),
                            client::read_media_settings(client::process_setting_reader()));
  auto [sender, receiver] = UnboundedQueue<protocol::InputEvent>::make();
  inputs->recipe.input.emplace(std::move(receiver));
  auto first_saved = std::make_shared<FirstSaved>(executor);
  inputs->target.results->notification().set_listener([first_saved] { first_saved->saved(); });
  // co_spawn needs a default-constructible result: whether the session ended cleanly.
  auto session = [](std::shared_ptr<media::CaptureSessionInputs> held) -> asio::awaitable<bool> {
    auto running = media::connect_session(*held);
    const auto ended = co_await std::move(running);
    co_return ended.ok();
  };
  // Started now (an awaitable co_spawn would start only when awaited); its end is polled.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto on_end = [ended, first_saved](std::exception_ptr, bool) {
    ended->store(true);
    first_saved->ended();
  };
  auto running = session(inputs);
  asio::co_spawn(executor, std::move(running), std::move(on_end));
  // Woken by the listener rather than by polling, which would take the shared cores' time
  // from the capture while it runs.
  auto waiting = first_saved->wait();
  const auto saved_at = co_await std::move(waiting);
  { auto closing = std::move(sender); }  // closing the queue ends the session
  // Outside the measured time; a session slow to close is cut off, as the capture does.
  asio::steady_timer poll(executor);
  for (auto limit : {std::chrono::seconds(3), std::chrono::seconds(1)}) {
    const auto closing_limit = Clock::now() + limit;
    while (!ended->load() && Clock::now() < closing_limit) {
      poll.expires_after(std::chrono::milliseconds(1));
      co_await poll.async_wait(asio::use_awaitable);
    }
    if (ended->load()) break;
    inputs->cutoff->cut();
  }
  auto releasing = brokerd::release_broker_session(std::move(channel));
  (void)co_await std::move(releasing);
  inputs->target.results->notification().set_listener(nullptr);
  if (!saved_at) co_return std::nullopt;
  co_return *saved_at - start;
}

void BM_ConnectToFirstPng(benchmark::State& state) {
  ::setenv("TAVREN_TLS_ROOTS", testing::FakeBroker::trusted_root().c_str(), 1);
  testing::FakeMediaHostOptions options;
  options.script = std::make_shared<testing::PatternHostScript>();
  testing::FakeMediaHost host(options);
  testing::FakeBroker broker(testing::FakeBroker::granting(direct_grant_json(host)));
  testing::TempDir dir;
  Runtime runtime;
  auto strand = asio::make_strand(runtime.io.get_executor());
  for (auto _ : state) {
    const auto elapsed = run_on(strand, capture_once(broker.address(), dir / "first.png"));
    if (!elapsed) {
      state.SkipWithError("capture failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(*elapsed).count());
  }
}

// The host's first picture off the stream a bare client opens (with no opening exchange),
// read and unpacked as the session's reader does; the connection is closed once it is in.
asio::awaitable<std::optional<protocol::EncodedPacket>> first_picture(
    std::shared_ptr<quic::Connection> connection) {
  auto stream = connection->open_bidi_stream();
  // Its end alone opens the stream at the host; the host's side stays open.
  if (!stream.ok() || !stream->finish().ok()) co_return std::nullopt;
  auto frame = co_await quic::read_media_frame(*stream, protocol::kMediaStreamFrameBound);
  connection->close(0, "");
  if (!frame.ok()) co_return std::nullopt;
  auto message = protocol::decode_host_message(std::move(*frame));
  if (!message.ok()) co_return std::nullopt;
  auto* video = std::get_if<protocol::MediaHostToClient::Packet>(&message->message);
  if (video == nullptr) co_return std::nullopt;
  co_return std::move(video->packet);
}

// A fresh pinned endpoint and one handshake with the same host, its first picture received,
// then decoded and written as the capture sink writes it.
asio::awaitable<bool> handshake_and_received_picture(quic::SharedClientConfig config,
                                                     protocol::SocketAddress to,
                                                     std::filesystem::path out) {
  auto connecting = bare_connection(std::move(config), to);
  auto bare = co_await std::move(connecting);
  if (!bare) co_return false;
  auto receiving = quic::on_strand(bare->endpoint->strand(), first_picture(bare->connection));
  const auto packet = co_await std::move(receiving);
  if (!packet) co_return false;
  const auto picture = media::rle_decode(*packet);
  co_return picture&& media::write_frame_png(out, *picture).ok();
}

void BM_HandshakeAndReceivedFirstDecode(benchmark::State& state) {
  // The capture's host, its pictures going out as soon as the stream opens.
  testing::PatternHostOptions pattern;
  pattern.opening = false;
  testing::FakeMediaHostOptions options;
  options.script = std::make_shared<testing::PatternHostScript>(pattern);
  testing::FakeMediaHost host(options);
  auto config = quic::pinned_endpoint_config("vesk-media/1", host.pin());
  testing::TempDir dir;
  Runtime runtime;
  auto strand = asio::make_strand(runtime.io.get_executor());
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!run_on(strand, handshake_and_received_picture(*config, host.address(), dir / "f.png"))) {
      state.SkipWithError("handshake failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

// The bare reference as first written: a fresh pinned endpoint and one handshake with the
// same host, then a copy of the host's first picture, already held, decoded and written.
asio::awaitable<bool> handshake_and_held_picture(quic::SharedClientConfig config,
                                                 protocol::SocketAddress to,
                                                 const protocol::EncodedPacket& packet,
                                                 std::filesystem::path out) {
  auto connecting = bare_connection(std::move(config), to);
  auto bare = co_await std::move(connecting);
  if (!bare) co_return false;
  bare->connection->close(0, "");
  const auto picture = media::rle_decode(packet);
  co_return picture&& media::write_frame_png(out, *picture).ok();
}

// Kept beside the reference that receives its picture: the figure it gives is the one the
// earlier runs of this benchmark reported.
void BM_HandshakeAndFirstDecode(benchmark::State& state) {
  testing::FakeMediaHost host;
  auto config = quic::pinned_endpoint_config("vesk-media/1", host.pin());
  protocol::EncodedPacket packet;
  packet.codec = protocol::VideoCodec::Rle;
  packet.keyframe = true;
  packet.width = 320;
  packet.height = 180;
  packet.data = testing::rle_body(testing::pattern_picture(0, 320, 180));
  testing::TempDir dir;
  Runtime runtime;
  auto strand = asio::make_strand(runtime.io.get_executor());
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!run_on(strand,
                handshake_and_held_picture(*config, host.address(), packet, dir / "f.png"))) {
      state.SkipWithError("handshake failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

BENCHMARK(BM_ConnectToFirstPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HandshakeAndReceivedFirstDecode)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_HandshakeAndFirstDecode)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
}  // namespace tavren::bench
