// Minutes of video as the window's network thread runs them: the session is started on the
// bare runtime, whatever its thread count, and must keep reading for as long as the host
// streams.

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "media/session/run_media_session.hpp"
#include "peers/fake_media_host.hpp"
#include "support/result_matchers.hpp"

#include "media/session/tests/media_session_fixture.hpp"

namespace tavren::media {
namespace {

using namespace std::chrono_literals;
using protocol::MediaHostToClient;
using tavren::testing::answer_join;
using tavren::testing::IsOk;
using tavren::testing::keep_receiving;
using tavren::testing::MediaHostStream;
using tavren::testing::video_packet;

// 21 MB at 60 packets a second: five times the stream's 4 MB window, over four seconds.
constexpr uint64_t kPackets = 240;
constexpr size_t kPacketBytes = 88 * 1024;
constexpr auto kPacketGap = 16ms;

class CountingSink final : public FrameSink {
 public:
  explicit CountingSink(std::shared_ptr<std::atomic<uint64_t>> decoded)
      : decoded_(std::move(decoded)) {}
  void new_monitor(uint16_t) override {}
  bool decode(uint16_t, MonitorDecoders&, const protocol::EncodedPacket&) override {
    decoded_->fetch_add(1);
    return true;
  }

 private:
  std::shared_ptr<std::atomic<uint64_t>> decoded_;
};

asio::awaitable<void> stream_video(MediaHostStream& stream) {
  const MediaHostToClient acceptance = session_testing::accepted();
  if (!co_await answer_join(stream, acceptance)) co_return;
  asio::steady_timer pace(co_await asio::this_coro::executor);
  for (uint64_t pts = 1; pts <= kPackets; ++pts) {
    const auto packet = video_packet(0, pts * 16, true, protocol::VideoCodec::H264, kPacketBytes);
    if (!(co_await stream.send(packet)).ok()) co_return;
    pace.expires_after(kPacketGap);
    co_await pace.async_wait(asio::use_awaitable);
  }
  const MediaHostToClient end{MediaHostToClient::End{}};
  (void)co_await stream.send(end);
  co_await keep_receiving(stream);
}

// The runtime as the window runs it: `threads` threads on one context, no strand around the
// session.
class StreamingSessionTest : public session_testing::MediaSessionTest,
                             public ::testing::WithParamInterface<int> {
 protected:
  int runtime_thread_count() const override { return GetParam(); }
  asio::any_io_executor session_executor() override { return io.get_executor(); }
};

TEST_P(StreamingSessionTest, EveryFrameOfALongStreamArrivesAndTheSessionEndsOnEnd) {
  auto decoded = std::make_shared<std::atomic<uint64_t>>(0);
  auto running = start(stream_video, [decoded](SessionRecipe& s, session::MediaPath&) {
    s.frame_sink = std::make_unique<CountingSink>(decoded);
  });
  // Only a guard against a hang: 21 MB under ThreadSanitizer on a machine loaded five times over
  // its cores took more than 30 s.
  auto report = finish(running, 120s);
  ASSERT_THAT(report, IsOk()) << "after " << decoded->load() << " of " << kPackets << " frames";
  EXPECT_EQ(report->end, SessionEnd{HostEnded{}});
  EXPECT_EQ(decoded->load(), kPackets);
  EXPECT_EQ(report->counters.stall_drops, 0u);
}

INSTANTIATE_TEST_SUITE_P(RuntimeThreads, StreamingSessionTest, ::testing::Values(1, 2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

}  // namespace
}  // namespace tavren::media
