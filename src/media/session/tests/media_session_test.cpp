#include "media/session/run_media_session.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <new>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "build_info/build_info.hpp"
#include "env/log.hpp"
#include "media/audio/opus_audio_decoder.hpp"
#include "media/audio/tests/opus_tone_stream.hpp"
#include "media/decode/avcodec_decoder.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/session_pki.hpp"
#include "protocol/binary/binary.hpp"
#include "protocol/frame.hpp"
#include "session/open_media_path.hpp"
#include "support/allocation_watch.hpp"
#include "support/deadline.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/wait_until.hpp"

#include "media/session/tests/media_session_fixture.hpp"

namespace tavren::media {
namespace {

using namespace session_testing;
using namespace std::chrono_literals;
using protocol::ClientToMediaHost;
using protocol::MediaHostToClient;
using tavren::testing::answer_join;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using tavren::testing::keep_receiving;
using tavren::testing::MediaHostStream;
using tavren::testing::video_packet;
using Body = tavren::testing::ScriptedSession::Body;

// What the decode thread took, kept apart from the sink, which the session owns.
class DecodedPackets {
 public:
  void add(uint16_t monitor, uint64_t pts) {
    std::lock_guard lock(mutex_);
    decoded_.emplace_back(monitor, pts);
  }
  std::vector<std::pair<uint16_t, uint64_t>> decoded() const {
    std::lock_guard lock(mutex_);
    return decoded_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<uint16_t, uint64_t>> decoded_;
};

class RecordingSink final : public FrameSink {
 public:
  // With `held_until`, each decode waits until the test lets it go (or for 30 s, should the
  // test fail first).
  explicit RecordingSink(std::shared_ptr<DecodedPackets> decoded,
                         std::shared_future<void> held_until = {})
      : decoded_(std::move(decoded)), held_until_(std::move(held_until)) {}
  void new_monitor(uint16_t) override {}
  bool decode(uint16_t monitor, MonitorDecoders&, const protocol::EncodedPacket& packet) override {
    if (held_until_.valid()) (void)held_until_.wait_for(30s);
    decoded_->add(monitor, packet.pts_ms);
    return true;
  }
  void held_back(uint16_t) override { ++*held_back_; }
  // The packets held back for a keyframe so far.
  const std::shared_ptr<std::atomic<size_t>>& held_back_count() const { return held_back_; }

 private:
  std::shared_ptr<DecodedPackets> decoded_;
  std::shared_future<void> held_until_;
  std::shared_ptr<std::atomic<size_t>> held_back_ = std::make_shared<std::atomic<size_t>>(0);
};

class RecordingCursor final : public HostCursorSink {
 public:
  void push_cursor_shape(const MediaHostToClient::CursorShape& shape) override {
    std::lock_guard lock(mutex_);
    calls.push_back("shape " + std::to_string(shape.serial));
  }
  void set_cursor_state(uint64_t serial, uint16_t x, uint16_t y, bool visible) override {
    std::lock_guard lock(mutex_);
    calls.push_back(fmt::format("state {} {} {} {}", serial, x, y, visible));
  }
  void set_cursor_embedded(bool embedded) override {
    std::lock_guard lock(mutex_);
    calls.push_back(fmt::format("embedded {}", embedded));
  }
  std::mutex mutex_;
  std::vector<std::string> calls;
};

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_text(std::vector<uint8_t>& out, std::string_view text) {
  put_u64(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

TEST_F(MediaSessionTest, JoinCarriesTheFieldsInOrderAndTheEndSaysLeave) {
  auto running =
      start(accept_then_send({MediaHostToClient{MediaHostToClient::End{}}}),
            [](SessionRecipe& s, session::MediaPath& path) {
              s.options.display_size = protocol::PixelSize{2560, 1440};
              s.options.max_fps = 30;
              s.options.max_monitors = 2;
              s.options.reduce_color = true;
              s.options.full_resolution = false;
              s.codecs = {{protocol::VideoCodec::H264, protocol::CodecTier::Hardware},
                          {protocol::VideoCodec::Av1, protocol::CodecTier::Software}};
              path.direct.candidates = {{protocol::CandidateKind::ServerReflexive,
                                         *protocol::parse_socket_address("192.0.2.1:5000")}};
              path.nat_check = relay::NatCheck{};
              path.nat_check->mapping = protocol::NatMapping::PortDependent;
            });
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, SessionEnd{HostEnded{}});

  std::vector<uint8_t> join;
  put_u32(join, 0);  // Join
  put_text(join, build_info::build_tag(build_info::build_info()));
  put_text(join, "session-7");
  put_text(join, "token-1");
  join.push_back(1);  // display size
  put_u32(join, 2560);
  put_u32(join, 1440);
  join.push_back(0);  // no client size
  join.push_back(1);  // max fps
  put_u32(join, 30);
  join.push_back(0);  // ten bit
  put_u16(join, 2);   // max monitors
  join.push_back(1);  // reduce colour
  put_u64(join, 2);   // codecs
  put_u32(join, 2);   // H264, Hardware
  put_u32(join, 0);
  put_u32(join, 0);  // Av1, Software
  put_u32(join, 1);
  join.push_back(1);  // datagrams: the direct connection takes them
  join.push_back(0);  // reserved cap
  join.push_back(1);  // reserved flag
  put_u64(join, 1);   // candidates
  put_u32(join, 1);   // ServerReflexive
  put_u32(join, 0);   // IPv4
  for (uint8_t octet : {192, 0, 2, 1})
    join.push_back(octet);
  put_u16(join, 5000);
  join.push_back(1);  // mapping
  put_u32(join, 1);   // port_dependent
  join.push_back(0);  // full resolution off

  ASSERT_TRUE(host_saw_leave());
  EXPECT_EQ(record().frames().front(), join);
}

struct OpeningRefusal {
  std::string name;
  std::function<asio::awaitable<void>(MediaHostStream&)> host;
  bool without_datagrams = false;
  std::string error;
};

class OpeningRefusalTest : public MediaSessionTest,
                           public ::testing::WithParamInterface<OpeningRefusal> {};

TEST_P(OpeningRefusalTest, EndsTheAttemptWithItsError) {
  auto running = start(GetParam().host, [](SessionRecipe&, session::MediaPath& path) {
    if (GetParam().without_datagrams) path.datagrams.reset();
  });
  EXPECT_THAT(finish(running), HasError(GetParam().error));
}

Body reply_with(MediaHostToClient reply) {
  return [reply](MediaHostStream& stream) -> asio::awaitable<void> {
    if (!co_await answer_join(stream, reply)) co_return;
    co_await keep_receiving(stream);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Replies, OpeningRefusalTest,
    ::testing::Values(
        OpeningRefusal{"Error", reply_with({MediaHostToClient::Error{"busy"}}), false,
                       "media rejected: busy"},
        OpeningRefusal{"End", reply_with({MediaHostToClient::End{}}), false,
                       "unexpected media reply: End"},
        OpeningRefusal{"DatagramsWithoutConnection", reply_with(accepted(true)), true,
                       "host chose datagram media but this client has no connection"},
        OpeningRefusal{"OversizedReply",
                       [](MediaHostStream& s) -> asio::awaitable<void> {
                         auto join = co_await s.receive();
                         if (!join.ok()) co_return;
                         const std::vector<uint8_t> length{0x04, 0x00, 0x00, 0x01};  // 64 MiB + 1
                         (void)co_await s.send_raw(length);
                         co_await keep_receiving(s);
                       },
                       false, "media frame too large: 67108865 bytes (max 67108864)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(MediaSessionTest, WithoutDatagramMediaNoConnectionIsNeeded) {
  auto running = start(accept_then_send({MediaHostToClient{MediaHostToClient::End{}}}),
                       [](SessionRecipe&, session::MediaPath& path) { path.datagrams.reset(); });
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, SessionEnd{HostEnded{}});
  ASSERT_TRUE(record().wait_for(1));
  EXPECT_FALSE(std::get<protocol::Join>(record().messages().front().message).datagrams);
}

struct EndCase {
  std::string name;
  Body host;
  SessionEnd end;
  bool close_window = false;
};

class SessionEndTest : public MediaSessionTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SessionEndTest, EndsWithinABoundedTime) {
  std::optional<InputEventQueue::Sender> window_input;
  auto running = start(GetParam().host, [&](SessionRecipe& s, session::MediaPath&) {
    auto [sender, receiver] = InputEventQueue::make();
    window_input.emplace(std::move(sender));
    s.input.emplace(std::move(receiver));
    // An end that waited on its reader's grace would outlast the hang guard of `finish`.
    s.tuning.reader_grace = 1h;
  });
  if (GetParam().close_window) {
    ASSERT_TRUE(record().wait_for(1));
    window_input.reset();
  }
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, GetParam().end);
  if (GetParam().close_window) {
    EXPECT_TRUE(host_saw_leave());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SessionEndTest,
    ::testing::Values(
        EndCase{"HostEnd", accept_then_send({MediaHostToClient{MediaHostToClient::End{}}}),
                HostEnded{}},
        EndCase{"HostError",
                accept_then_send({MediaHostToClient{MediaHostToClient::Error{"gone"}}}),
                HostError{"gone"}},
        EndCase{"WindowClosed", accept_then_send({}), WindowClosed{}, true},
        EndCase{"DroppedConnection",
                [](MediaHostStream& s) -> asio::awaitable<void> {
                  const MediaHostToClient acceptance = accepted();
                  if (!co_await answer_join(s, acceptance)) co_return;
                  s.connection()->close(0, "gone");
                },
                Lost{}},
        EndCase{"OversizedFrame",
                [](MediaHostStream& s) -> asio::awaitable<void> {
                  const MediaHostToClient acceptance = accepted();
                  if (!co_await answer_join(s, acceptance)) co_return;
                  const std::vector<uint8_t> length{0x04, 0x00, 0x00, 0x01};
                  (void)co_await s.send_raw(length);
                  co_await keep_receiving(s);
                },
                Lost{}}),
    [](const auto& info) { return info.param.name; });

TEST_F(MediaSessionTest, CommandsAndInputReachTheHostInOrderAndEchoesMeasureTheRoundTrip) {
  std::optional<InputEventQueue::Sender> input;
  std::optional<SessionCommandQueue::Sender> commands;
  auto running = start(accept_then_send({}), [&](SessionRecipe& s, session::MediaPath& path) {
    auto [input_sender, input_receiver] = InputEventQueue::make();
    auto [command_sender, command_receiver] = SessionCommandQueue::make();
    input.emplace(std::move(input_sender));
    commands.emplace(std::move(command_sender));
    s.input.emplace(std::move(input_receiver));
    s.commands.emplace(std::move(command_receiver));
    path.datagrams.reset();  // no lanes: input goes on the media stream
  });
  ASSERT_TRUE(record().wait_for(1));
  commands->send(RenderTarget{1920, 1080, 2});
  commands->send(FrameRateCap{60});
  commands->send(AudioEnabled{false});
  commands->send(FullResolution{false});
  commands.reset();  // the command queue closing leaves the session running
  ASSERT_TRUE(record().wait_until(at_least<ClientToMediaHost::FullResolution>(1)));
  input->send(protocol::InputEvent{protocol::InputEvent::PointerMove{10, 20, 0}});
  input->send(protocol::InputEvent{protocol::InputEvent::Key{30, true}});
  // A few echo round trips: the client asks again only once answered.
  ASSERT_TRUE(record().wait_until(at_least<ClientToMediaHost::Echo>(3)));
  input.reset();
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, SessionEnd{WindowClosed{}});
  EXPECT_GE(report->relay_rtt_ms.size(), 2u);

  using C = ClientToMediaHost;
  const std::vector<C> expected{
      {protocol::Join{}},  // compared by kind below
      {C::RenderTarget{1920, 1080, 2}},
      {C::FrameRateCap{60}},
      {C::AudioEnabled{false}},
      {C::FullResolution{false}},
      {C::Input{protocol::InputEvent{protocol::InputEvent::PointerMove{10, 20, 0}}}},
      {C::Input{protocol::InputEvent{protocol::InputEvent::Key{30, true}}}},
      {C::Bye{}},
  };
  ASSERT_TRUE(host_saw_leave());
  auto seen = sent_by_window();
  ASSERT_EQ(seen.size(), expected.size());
  EXPECT_TRUE(std::holds_alternative<protocol::Join>(seen[0].message));
  for (size_t i = 1; i < expected.size(); ++i)
    EXPECT_EQ(seen[i], expected[i]) << i;
  uint64_t token = 0;
  for (const auto& message : record().messages()) {
    if (const auto* echo = std::get_if<C::Echo>(&message.message)) {
      EXPECT_EQ(echo->token, ++token);
    }
  }
}

// Keyframes of one screen every 4 ms until `enough` holds of the packets sent and what the
// client sent back, for at most `limit`: a report falls due every 30 packets, oftener than the
// 250 ms tick. Tells `streamed` whether `enough` held while the host streamed.
asio::awaitable<void> send_video_until(MediaHostStream& stream,
                                       std::function<bool(uint64_t sent)> enough,
                                       std::chrono::milliseconds limit,
                                       std::shared_ptr<std::promise<bool>> streamed) {
  asio::steady_timer pace(co_await asio::this_coro::executor);
  const tavren::testing::Deadline end(limit);
  uint64_t sent = 0;
  while (!enough(sent) && !end.passed()) {
    const auto packet = video_packet(0, ++sent * 4, true);
    if (!co_await stream.send(packet)) break;
    pace.expires_after(4ms);
    co_await pace.async_wait(asio::use_awaitable);
  }
  streamed->set_value(enough(sent));
}

TEST_F(MediaSessionTest, TheTickKeepsItsPaceWhileVideoPacketsSendTheReports) {
  std::optional<InputEventQueue::Sender> input;
  auto streamed = std::make_shared<std::promise<bool>>();
  auto streaming = streamed->get_future();
  auto running = start(
      [streamed](MediaHostStream& s) -> asio::awaitable<void> {
        using namespace asio::experimental::awaitable_operators;
        const MediaHostToClient acceptance = accepted();
        if (!co_await answer_join(s, acceptance)) co_return;
        // An echo goes out on every tick once the last was answered, so the fourth means three
        // answered; had each report put the tick off, only the opening's would have gone.
        const auto enough = [&record = s.record()](uint64_t sent) {
          return sent > 150 && record.count<ClientToMediaHost::Echo>() >= 4 &&
                 record.count<protocol::LinkReport>() >= 6;
        };
        co_await (send_video_until(s, enough, 30s, streamed) && keep_receiving(s));
      },
      [&](SessionRecipe& s, session::MediaPath& path) {
        auto [input_sender, input_receiver] = InputEventQueue::make();
        input.emplace(std::move(input_sender));
        s.input.emplace(std::move(input_receiver));
        path.datagrams.reset();
      });
  ASSERT_EQ(streaming.wait_for(45s), std::future_status::ready);
  EXPECT_TRUE(streaming.get()) << "the echoes and reports came only once the video stopped";
  input.reset();
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  ASSERT_EQ(report->monitor_packets.size(), 1u);
  EXPECT_GT(report->monitor_packets[0].second, 120u) << "the host streamed";
  EXPECT_GE(report->relay_rtt_ms.size(), 3u);
  size_t reports = 0;
  for (const auto& message : record().messages())
    reports += std::holds_alternative<protocol::LinkReport>(message.message);
  EXPECT_GE(reports, 6u);
}

// Records the client's messages until its next keyframe ask; false when the stream ended.
asio::awaitable<bool> await_keyframe_ask(MediaHostStream& stream) {
  for (;;) {
    auto next = co_await stream.receive();
    if (!next.ok()) co_return false;
    if (std::holds_alternative<ClientToMediaHost::RequestKeyframe>(next->message)) co_return true;
  }
}

// Until `count` reaches `at_least`; false when a hang guard of tens of seconds passed.
asio::awaitable<bool> await_count(const std::atomic<size_t>& count, size_t at_least) {
  asio::steady_timer pace(co_await asio::this_coro::executor);
  const tavren::testing::Deadline hang_guard(30s);
  while (count < at_least) {
    if (hang_guard.passed()) co_return false;
    pace.expires_after(1ms);
    co_await pace.async_wait(asio::use_awaitable);
  }
  co_return true;
}

asio::awaitable<void> send_all(MediaHostStream& stream,
                               const std::vector<MediaHostToClient>& messages) {
  for (const auto& message : messages)
    (void)co_await stream.send(message);
}

std::vector<std::string> asked_reasons(const log::Capture& capture) {
  std::vector<std::string> reasons;
  for (const auto& event : capture.with_message("keyframe: asked the host for one"))
    reasons.push_back(event.field("reason").value_or("?"));
  return reasons;
}

TEST_F(MediaSessionTest, VideoIsHeldBackUntilAKeyframeAndLatePacketsAskWithinTheLimiter) {
  log::Capture capture;
  auto decoded = std::make_shared<DecodedPackets>();
  auto sink = std::make_unique<RecordingSink>(decoded);
  using protocol::VideoCodec;
  auto running = start(
      [held_back = sink->held_back_count()](MediaHostStream& s) -> asio::awaitable<void> {
        const MediaHostToClient acceptance = accepted();
        if (!co_await answer_join(s, acceptance)) co_return;
        const std::vector<MediaHostToClient> waiting{video_packet(0, 1, false),
                                                     video_packet(0, 2, false)};
        co_await send_all(s, waiting);
        if (!co_await await_keyframe_ask(s)) co_return;  // no picture yet
        // The decode thread's report of the second comes before the keyframe, which would
        // open the limiter to it.
        if (!co_await await_count(*held_back, waiting.size())) co_return;
        const std::vector<MediaHostToClient> live{
            video_packet(0, 3, true), video_packet(0, 4, false),
            video_packet(0, 4, false)};  // late after a keyframe: asks
        co_await send_all(s, live);
        if (!co_await await_keyframe_ask(s)) co_return;
        const std::vector<MediaHostToClient> refused{
            video_packet(0, 4, false),                     // late, the limiter holds it
            video_packet(0, 2, false),                     // behind the keyframe: stale
            video_packet(5, 10, true),                     // never advertised
            video_packet(5, 11, true),                     //
            video_packet(0, 4, false, VideoCodec::Mjpeg),  // late, intra-only
            MediaHostToClient{MediaHostToClient::End{}}};
        co_await send_all(s, refused);
        co_await keep_receiving(s, false);
      },
      [&](SessionRecipe& s, session::MediaPath&) {
        s.frame_sink = std::move(sink);
        s.tuning.now = [frozen = SessionClock::now()] { return frozen; };
        // No beat: it would ask for the waiting screen whenever the decode thread lags
        // behind a keyframe the session already let through.
        s.tuning.tick = 1h;
      });
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, SessionEnd{HostEnded{}});
  EXPECT_EQ(decoded->decoded(), (std::vector<std::pair<uint16_t, uint64_t>>{{0, 3}, {0, 4}}));
  EXPECT_EQ(report->counters.late_packets, 4u);
  EXPECT_EQ(report->counters.stale_packets, 1u);
  EXPECT_EQ(report->counters.unplaceable_packets, 2u);
  EXPECT_EQ(report->counters.asked_total, 2u);
  EXPECT_EQ(report->rungs, (std::vector<uint64_t>{1, 2, 3, 0}));
  EXPECT_EQ(report->monitor_packets, (std::vector<std::pair<uint16_t, uint64_t>>{{0, 4}}));
  EXPECT_EQ(asked_reasons(capture), (std::vector<std::string>{"no_picture_yet", "arrived_late"}));
  EXPECT_EQ(capture
                .with_message("session: the host is streaming a monitor it did not advertise; "
                              "those frames are dropped because nothing can place them")
                .size(),
            1u);
}

// The decoder is held until the channel is full, however fast this machine moves the
// packets: the readers have had to wait for room before it lets everything through.
TEST_F(MediaSessionTest, AFloodAgainstASlowDecoderKeepsTheChannelBoundedAndLosesNothing) {
  constexpr size_t kChannel = 256 * 1024;
  constexpr size_t kPacket = 32 * 1024;
  constexpr uint64_t kPackets = 600;
  const tavren::testing::AllocationWatch heap;
  auto decoded = std::make_shared<DecodedPackets>();
  std::promise<void> let_go;
  auto sink = std::make_unique<RecordingSink>(decoded, let_go.get_future().share());
  using Channel = std::shared_ptr<const HostMessageChannel>;
  auto channel_made = std::make_shared<std::promise<Channel>>();
  auto made = channel_made->get_future();
  auto running = start(
      [](MediaHostStream& s) -> asio::awaitable<void> {
        const MediaHostToClient acceptance = accepted();
        if (!co_await answer_join(s, acceptance)) co_return;
        for (uint64_t pts = 1; pts <= kPackets; ++pts) {
          const auto packet = video_packet(0, pts, true, protocol::VideoCodec::H264, kPacket);
          (void)co_await s.send(packet);
        }
        const MediaHostToClient end{MediaHostToClient::End{}};
        (void)co_await s.send(end);
        co_await keep_receiving(s);
      },
      [&](SessionRecipe& s, session::MediaPath&) {
        s.frame_sink = std::move(sink);
        s.tuning.host_channel_bytes = kChannel;
        s.tuning.host_channel_observer = [channel_made](Channel channel) {
          channel_made->set_value(std::move(channel));
        };
        // No packet may go for waiting while the decoder is held, however long that is.
        s.tuning.decode_stall_limit = 60s;
      });
  // The time limits only guard against a hang.
  ASSERT_EQ(made.wait_for(30s), std::future_status::ready);
  const Channel channel = made.get();
  // Full: another packet would not fit, so the readers wait for room.
  EXPECT_TRUE(
      tavren::testing::wait_until([&] { return channel->held_bytes() > kChannel - kPacket; }, 30s));
  let_go.set_value();
  auto report = finish(running, 40s);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, SessionEnd{HostEnded{}});
  // The channel never held more than its bound and the one message that may pass it.
  EXPECT_LE(report->host_channel_peak_bytes, kChannel + kPacket + 64);
  EXPECT_EQ(report->counters.stall_drops, 0u);
  EXPECT_EQ(decoded->decoded().size(), kPackets);
  // And the heap: the host sent 19.7 MB; while the decoder was held both ends' QUIC windows
  // (4 MB each) filled beside the channel, about 8 MB in all.
  if (tavren::testing::AllocationWatch::available()) {
    EXPECT_LT(heap.peak_above_start(), 10'000'000u);
  }
}

// A decoder stuck until the test lets it go (or for 10 s, should the test fail first).
class StuckSink final : public FrameSink {
 public:
  explicit StuckSink(std::shared_future<void> going) : going_(std::move(going)) {}
  void new_monitor(uint16_t) override {}
  bool decode(uint16_t, MonitorDecoders&, const protocol::EncodedPacket&) override {
    (void)going_.wait_for(30s);
    return true;
  }

 private:
  std::shared_future<void> going_;
};

TEST_F(MediaSessionTest, ADecoderStuckPastTheLimitDropsOnePacketAndAsksForAKeyframe) {
  constexpr std::string_view kStalled =
      "video: the decoder is slower than frames are arriving; dropping a frame and asking for a "
      "keyframe rather than stalling the session. Watch dec_ms and dec_stalls on the lines below";
  log::Capture capture;
  std::promise<void> let_go;
  auto running = start(
      [](MediaHostStream& s) -> asio::awaitable<void> {
        const MediaHostToClient acceptance = accepted();
        if (!co_await answer_join(s, acceptance)) co_return;
        for (uint64_t pts = 1; pts <= 5; ++pts) {
          const auto packet = video_packet(0, pts, true);
          (void)co_await s.send(packet);
        }
        const MediaHostToClient end{MediaHostToClient::End{}};
        (void)co_await s.send(end);
        co_await keep_receiving(s);
      },
      [&](SessionRecipe& s, session::MediaPath&) {
        s.frame_sink = std::make_unique<StuckSink>(let_go.get_future().share());
      });
  // One packet in the decoder and three queued: the fifth waits out the limit and goes.
  EXPECT_TRUE(
      tavren::testing::wait_until([&] { return !capture.with_message(kStalled).empty(); }, 30s));
  let_go.set_value();
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  EXPECT_GE(report->counters.stall_drops, 1u);
  EXPECT_GE(report->counters.dec_stalls, 1u);
  EXPECT_EQ(capture.with_message(kStalled).size(), 1u);
  const auto reasons = asked_reasons(capture);
  EXPECT_NE(std::find(reasons.begin(), reasons.end(), "decoder_behind"), reasons.end());
}

class FailingSink final : public FrameSink {
 public:
  void new_monitor(uint16_t) override {}
  bool decode(uint16_t, MonitorDecoders&, const protocol::EncodedPacket&) override { return false; }
};

// A keyframe the decoder cannot use asks for another; a host that never answers is asked
// again by the tick once a whole second has passed, and not before.
TEST_F(MediaSessionTest, AFailedDecodeAsksForAKeyframeAndAnUnansweredAskIsRepeatedASecondLater) {
  log::Capture capture;
  auto offset = std::make_shared<std::atomic<SessionClock::rep>>(0);
  auto running = start(
      [](MediaHostStream& s) -> asio::awaitable<void> {
        const MediaHostToClient acceptance = accepted();
        if (!co_await answer_join(s, acceptance)) co_return;
        const auto packet = video_packet(0, 1, true);
        (void)co_await s.send(packet);
        if (!co_await await_keyframe_ask(s)) co_return;  // the failed decode
        if (!co_await await_keyframe_ask(s)) co_return;  // unanswered: asked again
        const MediaHostToClient end{MediaHostToClient::End{}};
        (void)co_await s.send(end);
        co_await keep_receiving(s);
      },
      [&](SessionRecipe& s, session::MediaPath&) {
        s.frame_sink = std::make_unique<FailingSink>();
        s.tuning.now = [offset, base = SessionClock::now()] {
          return base + SessionClock::duration(offset->load());
        };
      });
  const auto asked = [&] { return asked_reasons(capture).size(); };
  ASSERT_TRUE(tavren::testing::wait_until([&] { return asked() > 0; }, 30s));
  ASSERT_EQ(asked(), 1u);
  // Ticks within the same second ask nothing. Without video each tick sends a link report,
  // so three more reports span two whole ticks since the ask.
  const size_t reports = record().count<protocol::LinkReport>();
  ASSERT_TRUE(record().wait_until(at_least<protocol::LinkReport>(reports + 3)));
  EXPECT_EQ(asked(), 1u);
  *offset += std::chrono::duration_cast<SessionClock::duration>(1s).count();
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, SessionEnd{HostEnded{}});
  EXPECT_EQ(report->counters.decode_failures, 1u);
  EXPECT_EQ(report->counters.asked_total, 2u);
  EXPECT_EQ(asked_reasons(capture), (std::vector<std::string>{"decode_failed", "unanswered"}));
}

TEST_F(MediaSessionTest, CursorAndLayoutMessagesReachTheirSinksAndMalformedShapesDoNot) {
  log::Capture capture;
  auto cursor = std::make_shared<RecordingCursor>();
  auto layout = std::make_shared<HostLayoutCell>();
  using M = MediaHostToClient;
  auto running = start(accept_then_send({
                           {M::CursorShape{1, 0, 16, 0, 0, {}}},
                           {M::CursorShape{2, 2, 2, 0, 0, std::vector<uint8_t>(15)}},
                           {M::CursorShape{3, 2, 2, 1, 1, std::vector<uint8_t>(16)}},
                           {M::CursorState{4, 5, 6, true}},
                           {M::CursorEmbedded{true}},
                           {M::HostDisplayChanged{0, 1280, 720}},
                           {M::HostDisplayChanged{9, 1, 1}},
                           {M::End{}},
                       }),
                       [&](SessionRecipe& s, session::MediaPath&) {
                         s.cursor = cursor;
                         s.host_layout = layout;
                       });
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(cursor->calls,
            (std::vector<std::string>{"shape 3", "state 4 5 6 true", "embedded true"}));
  EXPECT_EQ(capture.with_message("cursor: refusing a malformed shape").size(), 2u);
  const auto monitors = layout->copy();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(std::pair(monitors[0].width, monitors[0].height), std::pair(1280u, 720u));
  EXPECT_EQ(report->host_monitors[0].width, 1920u);  // the session's own list stays
  EXPECT_EQ(
      capture.with_message("session: the host's display changed size; the layout has been updated")
          .size(),
      2u);
}

class CountingAudioSink final : public AudioSink {
 public:
  explicit CountingAudioSink(std::shared_ptr<std::atomic<uint64_t>> played)
      : played_(std::move(played)) {}
  Status play(const PcmFrame&) override {
    played_->fetch_add(1);
    return {};
  }

 private:
  std::shared_ptr<std::atomic<uint64_t>> played_;
};

TEST_F(MediaSessionTest, AudioOnTheStreamIsDecodedAndPlayedAndTheEndFlushesIt) {
  std::vector<MediaHostToClient> sent;
  for (auto& packet : media::testing::encode_tone_stream(6).packets)
    sent.push_back({MediaHostToClient::Audio{std::move(packet)}});
  sent.push_back({MediaHostToClient::End{}});
  auto played = std::make_shared<std::atomic<uint64_t>>(0);
  auto running = start(accept_then_send(sent), [&](SessionRecipe& s, session::MediaPath&) {
    s.audio.decoder = std::make_unique<OpusAudioDecoder>();
    s.audio.sink = std::make_unique<CountingAudioSink>(played);
  });
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, SessionEnd{HostEnded{}});
  EXPECT_EQ(report->counters.audio_decoded, 6u);
  EXPECT_EQ(played->load(), 6u);
}

// Hosts that follow the wire format but not good faith.

// Frames of `message`, `count` times over, for one write.
std::vector<uint8_t> frames_of(const MediaHostToClient& message, size_t count) {
  const std::vector<uint8_t> encoded = protocol::encode(message);
  const auto header = protocol::binary_frame_header(encoded.size());
  std::vector<uint8_t> frames;
  for (size_t i = 0; i < count; ++i) {
    frames.insert(frames.end(), header->begin(), header->end());
    frames.insert(frames.end(), encoded.begin(), encoded.end());
  }
  return frames;
}

// After the opening, `count` times `message` as fast as the stream takes them, then End.
Body flood_of(MediaHostToClient message, size_t count) {
  return [message, count](MediaHostStream& s) -> asio::awaitable<void> {
    const MediaHostToClient acceptance = accepted();
    if (!co_await answer_join(s, acceptance)) co_return;
    constexpr size_t kBatch = 4096;  // messages a write
    const std::vector<uint8_t> batch = frames_of(message, kBatch);
    for (size_t sent = 0; sent < count; sent += kBatch) {
      const Status written = co_await s.send_raw(batch);
      if (!written.ok()) co_return;
    }
    const MediaHostToClient end{MediaHostToClient::End{}};
    (void)co_await s.send(end);
    co_await keep_receiving(s);
  };
}

class CountingCursor final : public HostCursorSink {
 public:
  void push_cursor_shape(const MediaHostToClient::CursorShape&) override { ++calls; }
  void set_cursor_state(uint64_t, uint16_t, uint16_t, bool) override { ++calls; }
  void set_cursor_embedded(bool) override { ++calls; }
  std::atomic<uint64_t> calls{0};
};

// The loop does more for each message than the reader, so it falls behind. Counted by their
// frames, the messages waiting for it grew with the flood: 6.4 MB for these 49,152, 2.8 GB
// in 12 s of a release build. Counted by what they hold and at most 4096 (0.7 MB), the rest
// wait in QUIC's window as frames (here at most 0.5 MB) and flow control slows the host:
// the heap grew 1.6 MB.
constexpr size_t kFlood = 12 * 4096;
constexpr size_t kFloodHeap = 4'000'000;

// Five-byte messages as fast as the host can write them.
TEST_F(MediaSessionTest, AFloodOfSmallMessagesKeepsMemoryBoundedAndEndsOnEnd) {
  auto cursor = std::make_shared<CountingCursor>();
  const tavren::testing::AllocationWatch heap;
  auto running = start(flood_of({MediaHostToClient::CursorEmbedded{true}}, kFlood),
                       [&](SessionRecipe& s, session::MediaPath&) { s.cursor = cursor; });
  // Only a guard against a hang: an ASan build on a machine loaded four times over its cores
  // took more than 40 s over the flood.
  auto report = finish(running, 120s);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, SessionEnd{HostEnded{}});
  EXPECT_EQ(cursor->calls.load(), kFlood);
  if (tavren::testing::AllocationWatch::available()) {
    EXPECT_LT(heap.peak_above_start(), kFloodHeap);
  }
}

// A runtime destroyed under a running session (a viewer that ends with its session open)
// takes the session's decode thread with it: destroying the thread while it ran ended the
// process.
TEST_F(MediaSessionTest, ARuntimeTornDownUnderARunningSessionEndsItsDecodeThread) {
  auto running = start(accept_then_send({}));
  // The Join and then what the running session sends: the decode thread has started.
  ASSERT_TRUE(record().wait_until([](const auto& messages) { return messages.size() >= 2; }, 30s));
  let_session_run();
  EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);
}

// Each display change is logged, but a host repeating them gets a trickle of lines: the
// first few, then one a second with the count held back. Logged whole, 40,960 changes were
// as many lines (38 MB of them in the capture here, 0.9 GB of disk in 20 s of a release build).
TEST_F(MediaSessionTest, AFloodOfDisplayChangesLogsATrickleAndEndsOnEnd) {
  log::Capture capture;
  auto layout = std::make_shared<HostLayoutCell>();
  const tavren::testing::AllocationWatch heap;
  const tavren::testing::Stopwatch began;
  constexpr size_t kChanges = kFlood / 2;  // each is slower to handle
  auto running = start(flood_of({MediaHostToClient::HostDisplayChanged{0, 1280, 720}}, kChanges),
                       [&](SessionRecipe& s, session::MediaPath&) { s.host_layout = layout; });
  auto report = finish(running, 40s);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(began.elapsed());
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, SessionEnd{HostEnded{}});
  const auto lines =
      capture.with_message("session: the host's display changed size; the layout has been updated");
  // Five at once, then at most one a second.
  EXPECT_GE(lines.size(), 5u);
  EXPECT_LE(lines.size(), 5u + static_cast<size_t>(seconds.count()) + 1);
  uint64_t told = 0;  // lines logged, and those they say were held back
  for (const auto& line : lines)
    told += 1 + std::stoull(line.field("suppressed").value_or("0"));
  EXPECT_LE(told, kChanges);
  EXPECT_EQ(layout->copy()[0].width, 1280u);
  if (tavren::testing::AllocationWatch::available()) {
    EXPECT_LT(heap.peak_above_start(), kFloodHeap);
  }
}

// With the session's clock held still, each repeatable line passes five times, however many
// messages ask for it.
TEST_F(MediaSessionTest, ALineAHostCanRepeatPassesFiveTimesWithinASecond) {
  using M = MediaHostToClient;
  const struct {
    M message;
    const char* line;
  } cases[] = {
      {{M::CursorShape{1, 0, 16, 0, 0, {}}}, "cursor: refusing a malformed shape"},
      {{M::HostDisplayChanged{0, 1280, 720}},
       "session: the host's display changed size; the layout has been updated"},
      {{M::Clipboard{"stray"}},
       "clipboard: the host sent an update for a session with no clipboard redirection"},
  };
  for (const auto& c : cases) {
    log::Capture capture;
    std::vector<M> sent(50, c.message);
    sent.push_back({M::End{}});
    auto running = start(accept_then_send(sent), [](SessionRecipe& s, session::MediaPath&) {
      s.tuning.now = [still = SessionClock::now()] { return still; };
    });
    auto report = finish(running);
    ASSERT_THAT(report, IsOk()) << c.line;
    EXPECT_EQ(report->end, SessionEnd{HostEnded{}}) << c.line;
    EXPECT_EQ(capture.with_message(c.line).size(), 5u) << c.line;
    host.reset();
  }
}

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (auto& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

// Screens the session opened a decoder for.
size_t decoders_opened(const log::Capture& capture) {
  size_t opened = 0;
  for (const auto& event : capture.events())
    opened += event.message.starts_with("h264: Media Foundation decoder ready") ? 1 : 0;
  return opened;
}

// The Join asks for one screen; the host lists every id there is and sends thousands of them
// a keyframe of noise. Only the screen asked for gets a decoder; the rest are refused once.
TEST_F(MediaSessionTest, AHostListingEveryScreenGetsOnlyTheOneAskedFor) {
  constexpr size_t kListed = 65535;
  constexpr size_t kStreamed = 4096;  // a decoder each took 4.5 GB before they were refused
  log::Capture capture;
  const tavren::testing::AllocationWatch heap;
  auto running = start(
      [](MediaHostStream& s) -> asio::awaitable<void> {
        auto acceptance = tavren::testing::default_acceptance();
        acceptance.datagram_video = acceptance.datagram_audio = false;
        acceptance.monitors.clear();
        for (size_t id = 0; id < kListed; ++id) {
          protocol::MonitorInfo screen;
          screen.monitor_id = static_cast<uint16_t>(id);
          screen.width = 1920;
          screen.height = 1080;
          acceptance.monitors.push_back(screen);
        }
        const MediaHostToClient reply{acceptance};
        if (!co_await answer_join(s, reply)) co_return;
        std::vector<uint8_t> noise;  // one write
        for (size_t id = 0; id < kStreamed; ++id) {
          auto packet = video_packet(static_cast<uint16_t>(id), 1, true);
          std::get<MediaHostToClient::Packet>(packet.message).packet.data =
              random_bytes(64, static_cast<uint32_t>(id));
          const auto frame = frames_of(packet, 1);
          noise.insert(noise.end(), frame.begin(), frame.end());
        }
        if (!(co_await s.send_raw(noise)).ok()) co_return;
        const MediaHostToClient end{MediaHostToClient::End{}};
        (void)co_await s.send(end);
        co_await keep_receiving(s);
      },
      [](SessionRecipe& s, session::MediaPath&) {
        s.platform_decoders = avcodec_decoder_opener();
      });
  auto report = finish(running, 40s);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->end, SessionEnd{HostEnded{}});
  EXPECT_EQ(report->host_monitors.size(), 1u);
  EXPECT_EQ(report->counters.unplaceable_packets, kStreamed - 1);
  EXPECT_EQ(decoders_opened(capture), 1u);
  const auto refused = capture.with_message(
      "session: the host listed more screens than this viewer asked for; only the first are "
      "shown, and the others' frames are dropped");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].field("listed"), "65535");
  EXPECT_EQ(refused[0].field("admitted"), "1");
  EXPECT_TRUE(capture
                  .with_message("session: the host is streaming a monitor it did not advertise; "
                                "those frames are dropped because nothing can place them")
                  .empty());
  if (tavren::testing::AllocationWatch::available()) {
    EXPECT_LT(heap.peak_above_start(), 40'000'000u);
  }
}

class ThrowingCursor final : public HostCursorSink {
 public:
  void push_cursor_shape(const MediaHostToClient::CursorShape&) override {}
  void set_cursor_state(uint64_t, uint16_t, uint16_t, bool) override {}
  void set_cursor_embedded(bool) override { throw std::bad_alloc(); }
};

// Memory running out, on the decode thread or in the session's own task, ends the session
// with an error; the process goes on.
TEST_F(MediaSessionTest, RunningOutOfMemoryEndsTheSessionWithAnError) {
  const struct {
    const char* name;
    MediaHostToClient message;
    Customize customize;
  } cases[] = {
      {"a decoder that cannot be opened", video_packet(0, 1, true),
       [](SessionRecipe& s, session::MediaPath&) {
         s.platform_decoders = [](protocol::VideoCodec) -> Result<std::unique_ptr<AvcodecDecoder>> {
           throw std::bad_alloc();
         };
       }},
      {"the session loop",
       {MediaHostToClient::CursorEmbedded{true}},
       [](SessionRecipe& s, session::MediaPath&) {
         s.cursor = std::make_shared<ThrowingCursor>();
       }},
  };
  for (const auto& c : cases) {
    auto running = start(accept_then_send({c.message}), c.customize);  // and never End
    EXPECT_THAT(finish(running), HasError("the media session ran out of memory")) << c.name;
    host.reset();
  }
}

}  // namespace
}  // namespace tavren::media
