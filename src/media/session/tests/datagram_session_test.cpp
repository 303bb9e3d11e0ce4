// Datagram video and link reports through a running media session against the fake media
// host: frames rebuilt from lossy shards, what the statistics line and the host's burst
// reports say about them, and link reports byte for byte.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "env/log.hpp"
#include "media/session/run_media_session.hpp"
#include "peers/datagram_host_script.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/session_pki.hpp"
#include "session/open_media_path.hpp"
#include "support/event_count.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/wait_until.hpp"

#include "media/session/tests/media_session_fixture.hpp"

namespace tavren::media {
namespace {

using namespace std::chrono_literals;
using protocol::MediaHostToClient;
using tavren::testing::answer_join;
using tavren::testing::CutShard;
using tavren::testing::EventCount;
using tavren::testing::IsOk;
using tavren::testing::keep_receiving;
using tavren::testing::MediaHostStream;
using tavren::testing::ShardBytes;
using tavren::testing::wait_until;
using Body = tavren::testing::ScriptedSession::Body;

constexpr std::string_view kStatisticsLine = "client video: decoded per second";

MediaHostToClient acceptance(bool datagram_video) {
  auto accepted = tavren::testing::default_acceptance();
  accepted.datagram_video = datagram_video;
  accepted.datagram_audio = false;
  return {accepted};
}

// The session's clock, moved only by the test.
class TestClock {
 public:
  SessionClock::time_point now() const { return start_ + SessionClock::duration(offset_.load()); }
  void advance(SessionClock::duration by) { offset_ += by.count(); }

 private:
  const SessionClock::time_point start_ = SessionClock::now();
  std::atomic<SessionClock::rep> offset_{0};
};

// Given once by the test thread; the host's script waits for it without blocking its
// thread. The giving ends the wait's timer on the script's own executor, which runs one
// handler at a time, so it cannot come between the look and the wait. The timer is the
// wait's alone, so it goes with the host's runtime.
class HostCue {
 public:
  void give() {
    std::lock_guard lock(mutex_);
    given_ = true;
    if (auto timer = timer_.lock()) {
      asio::post(timer->get_executor(), [waiting = timer_] {
        if (auto timer = waiting.lock()) timer->cancel();
      });
    }
  }
  asio::awaitable<void> wait() {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                      asio::steady_timer::time_point::max());
    {
      std::lock_guard lock(mutex_);
      if (given_) co_return;
      timer_ = timer;
    }
    (void)co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }

 private:
  std::mutex mutex_;
  bool given_ = false;
  std::weak_ptr<asio::steady_timer> timer_;
};

class CountingSink final : public FrameSink {
 public:
  explicit CountingSink(std::shared_ptr<EventCount> decoded) : decoded_(std::move(decoded)) {}
  void new_monitor(uint16_t) override {}
  bool decode(uint16_t, MonitorDecoders&, const protocol::EncodedPacket&) override {
    decoded_->add();
    return true;
  }

 private:
  std::shared_ptr<EventCount> decoded_;
};

// The session's lines reach the capture on its threads and tell no one.
bool logged(const log::Capture& capture, std::string_view message, size_t more_than = 0) {
  return wait_until([&] { return capture.with_message(message).size() > more_than; }, 30s);
}

protocol::EncodedPacket frame_packet(uint64_t rung, uint64_t pts_ms, bool keyframe = true) {
  protocol::EncodedPacket packet;
  packet.pts_ms = pts_ms;
  packet.keyframe = keyframe;
  packet.rung = rung;
  packet.width = 1920;
  packet.height = 1080;
  packet.data = std::vector<uint8_t>(40, static_cast<uint8_t>(rung));
  return packet;
}

// Small frames of one block: K = 2 and one parity shard, or a single shard without parity.
std::vector<CutShard> shards_of(uint64_t frame_id, uint64_t pts_ms, bool with_parity = true,
                                bool keyframe = true) {
  const tavren::testing::ShardPlan plan =
      with_parity
          ? tavren::testing::ShardPlan{.shard_payload = 60, .max_data_shards = 2}
          : tavren::testing::ShardPlan{
                .shard_payload = 4096, .max_data_shards = 1, .parity_ratio = 0, .min_parity = 0};
  auto frame = tavren::testing::encode_frame(frame_packet(frame_id, pts_ms, keyframe));
  return tavren::testing::cut_frame(frame_id, frame, plan);
}

std::vector<protocol::LinkReport> link_reports(const tavren::testing::MediaHostRecord& record) {
  std::vector<protocol::LinkReport> reports;
  for (const auto& message : record.messages()) {
    if (const auto* report = std::get_if<protocol::LinkReport>(&message.message))
      reports.push_back(*report);
  }
  return reports;
}

// The burst reports' deltas added up, and the longest run among them.
protocol::BurstReport burst_totals(const tavren::testing::MediaHostRecord& record) {
  protocol::BurstReport total;
  for (const auto& report : link_reports(record)) {
    if (!report.burst_reported) continue;
    total.longest_run = std::max(total.longest_run, report.burst_reported->longest_run);
    total.missing += report.burst_reported->missing;
    total.expected += report.burst_reported->expected;
    total.abandoned += report.burst_reported->abandoned;
  }
  return total;
}

struct LineField {
  std::string name;
  std::string value;
};

void expect_line(const log::Event& line, const std::vector<LineField>& fields) {
  for (const auto& [name, value] : fields)
    EXPECT_EQ(line.field(name), value) << name;
}

// A fake host on loopback, a network runtime of two threads, and the session's clock and
// decoder under the test's hand.
class DatagramSessionTest : public session_testing::MediaSessionTest {
 protected:
  std::future<Result<SessionReport>> start(Body body, Customize customize = {}) {
    auto setup = [clock = clock, decoded = decoded, customize](SessionRecipe& s,
                                                               session::MediaPath& path) {
      s.tuning.now = [clock] { return clock->now(); };
      s.frame_sink = std::make_unique<CountingSink>(decoded);
      if (customize) customize(s, path);
    };
    return MediaSessionTest::start(std::move(body), setup);
  }

  static Result<SessionReport> finish(std::future<Result<SessionReport>>& running) {
    return MediaSessionTest::finish(running, 30s);
  }

  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<EventCount> decoded = std::make_shared<EventCount>();
};

asio::awaitable<void> end_session(MediaHostStream& s) {
  const MediaHostToClient end{MediaHostToClient::End{}};
  (void)co_await s.send(end);
  co_await keep_receiving(s, false);
}

// The seeded run with its outcome worked out apart, then one last frame sent once the
// test has moved the session's clock a second on, so that exactly one statistics line
// covers the whole run.
TEST_F(DatagramSessionTest, SeededLossyVideoIsRebuiltAndCountedOnTheLineAndInBurstReports) {
  const auto scenario = tavren::testing::seeded_datagram_scenario({.seed = 17});
  const auto& e = scenario.expected;
  ASSERT_GT(e.frames_lost, 0u);
  ASSERT_GT(e.frames_gone, 0u);
  ASSERT_GT(e.frames_missing, 0u);
  const uint64_t last_id = e.released_ids.back() + 1;
  const auto last = shards_of(last_id, 5000 + last_id * 16, false);
  ASSERT_EQ(last.size(), 1u);
  auto datagrams = std::make_shared<std::vector<ShardBytes>>(scenario.datagrams);
  auto last_datagram = std::make_shared<ShardBytes>(last.front().datagram);
  auto send_last = std::make_shared<HostCue>();
  auto stop = std::make_shared<HostCue>();
  auto host_dropped = std::make_shared<std::atomic<uint64_t>>(0);
  log::Capture capture;
  auto running = start([=](MediaHostStream& s) -> asio::awaitable<void> {
    const MediaHostToClient accepted = acceptance(true);
    if (!co_await answer_join(s, accepted)) co_return;
    *host_dropped = co_await tavren::testing::send_datagrams_paced(*s.connection(), *datagrams);
    co_await send_last->wait();
    (void)s.connection()->send_datagram(*last_datagram);
    co_await stop->wait();
    co_await end_session(s);
  });

  ASSERT_TRUE(decoded->wait_for(e.released_ids.size(), 30s));
  let_session_run();  // the loop goes on with the last frame after handing it to the decoder
  EXPECT_TRUE(capture.with_message(kStatisticsLine).empty());
  clock->advance(2s);
  send_last->give();
  ASSERT_TRUE(logged(capture, kStatisticsLine));
  // The host reads its stream only at the end; a report made after the last frame tells it
  // of every slot.
  const size_t reports = capture.with_message("client: link report").size();
  ASSERT_TRUE(logged(capture, "client: link report", reports));
  stop->give();
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  ASSERT_EQ(host_dropped->load(), 0u) << "the host's send queue overflowed; pace it further";

  auto released = e.released_ids;
  released.push_back(last_id);
  EXPECT_EQ(report->rungs, released);
  const auto lines = capture.with_message(kStatisticsLine);
  ASSERT_EQ(lines.size(), 1u);
  expect_line(lines[0],
              {{"shards_rx", std::to_string(e.shards_rx + 1)},
               {"frames_done", std::to_string(e.frames_done + 1)},
               {"frames_gone", std::to_string(e.frames_gone)},
               {"frames_missing", std::to_string(e.frames_missing)},
               {"frames_lost", std::to_string(e.frames_lost)},
               {"shard_late", "0"},
               {"shard_loss", fmt::format("{}/{}", e.shards_missing, e.shards_expected + 1)}});
  const protocol::BurstReport bursts = burst_totals(record());
  EXPECT_EQ(bursts, (protocol::BurstReport{e.longest_run, static_cast<uint32_t>(e.shards_missing),
                                           static_cast<uint32_t>(e.shards_expected + 1),
                                           static_cast<uint32_t>(e.frames_lost)}));
}

// A frame older than what the stream already delivered, a frame overtaken by three later
// ones, its last shard arriving after it was given up, and a shard of a frame already
// shown.
TEST_F(DatagramSessionTest, LateAndOvertakenFramesAreDroppedAndCounted) {
  auto frames = std::make_shared<std::vector<ShardBytes>>();
  auto add = [&](const std::vector<CutShard>& shards) {
    for (const auto& shard : shards)
      frames->push_back(shard.datagram);
  };
  add(shards_of(1, 5990));  // older than the stream's 6000
  const auto second = shards_of(2, 6016);
  add(second);
  const auto third = shards_of(3, 6032);
  ASSERT_EQ(third.size(), 3u);
  frames->push_back(third[0].datagram);  // one shard of two needed
  add(shards_of(4, 6048));
  add(shards_of(5, 6064));
  add(shards_of(6, 6080));
  frames->push_back(third[1].datagram);   // after frame 3 was given up
  frames->push_back(second[2].datagram);  // frame 2 was shown long ago
  auto last_datagram = std::make_shared<ShardBytes>(shards_of(7, 6096, false).front().datagram);
  auto stream_seen = std::make_shared<HostCue>();
  auto send_last = std::make_shared<HostCue>();
  auto last_shown = std::make_shared<HostCue>();
  log::Capture capture;
  auto running = start([=](MediaHostStream& s) -> asio::awaitable<void> {
    const MediaHostToClient accepted = acceptance(true);
    if (!co_await answer_join(s, accepted)) co_return;
    const MediaHostToClient on_stream{MediaHostToClient::Packet{frame_packet(100, 6000)}};
    (void)co_await s.send(on_stream);
    co_await stream_seen->wait();
    (void)co_await tavren::testing::send_datagrams_paced(*s.connection(), *frames);
    co_await send_last->wait();
    (void)s.connection()->send_datagram(*last_datagram);
    // The End goes on the stream and could overtake the last datagram.
    co_await last_shown->wait();
    co_await end_session(s);
  });

  ASSERT_TRUE(decoded->wait_for(1, 30s));
  stream_seen->give();
  ASSERT_TRUE(decoded->wait_for(5, 30s));
  let_session_run();
  clock->advance(2s);
  send_last->give();
  ASSERT_TRUE(decoded->wait_for(6, 30s));
  last_shown->give();
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->rungs, (std::vector<uint64_t>{100, 2, 4, 5, 6, 7}));

  const auto older =
      capture.with_message("datagram frame is older than the stream has already delivered");
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0].field("pts_ms"), "5990");
  EXPECT_EQ(older[0].field("stream_pts_ms"), "6000");
  const auto skipped = capture.with_message("datagram frame never completed; skipping the gap");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].field("skipped_from"), "3");
  EXPECT_EQ(skipped[0].field("resumed_at"), "4");
  const auto lines = capture.with_message(kStatisticsLine);
  ASSERT_EQ(lines.size(), 1u);
  // Completed frames count their slots up to the last shard used; frame 3 all three.
  expect_line(lines[0], {{"shards_rx", "19"},
                         {"frames_done", "6"},
                         {"frames_gone", "1"},
                         {"frames_missing", "0"},
                         {"frames_lost", "1"},
                         {"shard_late", "1"},
                         {"shard_loss", "2/14"}});
}

std::vector<std::string> asked_reasons(const log::Capture& capture) {
  std::vector<std::string> reasons;
  for (const auto& event : capture.with_message("keyframe: asked the host for one"))
    reasons.push_back(event.field("reason").value_or("?"));
  return reasons;
}

// Delta frames after a keyframe on the stream: frame 2 has one shard of the two it needs and
// is given up; then, after a datagram keyframe lifts the limiter, frame 7 never arrives at
// all. Each loss asks for a keyframe by its own reason.
TEST_F(DatagramSessionTest, AGivenUpFrameAndAFrameThatNeverArrivedAskForAKeyframeByTheirReasons) {
  auto abandoning = std::make_shared<std::vector<ShardBytes>>();
  auto add = [](std::vector<ShardBytes>& out, const std::vector<CutShard>& shards) {
    for (const auto& shard : shards)
      out.push_back(shard.datagram);
  };
  add(*abandoning, shards_of(1, 6016, true, false));
  abandoning->push_back(shards_of(2, 6032, true, false)[0].datagram);
  for (uint64_t id = 3; id <= 5; ++id)
    add(*abandoning, shards_of(id, 6016 + (id - 1) * 16, true, false));
  auto keyframe = std::make_shared<std::vector<ShardBytes>>();
  add(*keyframe, shards_of(6, 6096));
  auto skipping = std::make_shared<std::vector<ShardBytes>>();
  for (uint64_t id = 8; id <= 10; ++id)
    add(*skipping, shards_of(id, 6016 + (id - 1) * 16, true, false));
  auto stream_seen = std::make_shared<HostCue>();
  auto keyframe_seen = std::make_shared<HostCue>();
  auto send_gap = std::make_shared<HostCue>();
  auto skipping_seen = std::make_shared<HostCue>();
  log::Capture capture;
  auto running = start([=](MediaHostStream& s) -> asio::awaitable<void> {
    const MediaHostToClient accepted = acceptance(true);
    if (!co_await answer_join(s, accepted)) co_return;
    const MediaHostToClient on_stream{MediaHostToClient::Packet{frame_packet(100, 6000)}};
    (void)co_await s.send(on_stream);
    co_await stream_seen->wait();
    (void)co_await tavren::testing::send_datagrams_paced(*s.connection(), *abandoning);
    co_await keyframe_seen->wait();
    (void)co_await tavren::testing::send_datagrams_paced(*s.connection(), *keyframe);
    co_await send_gap->wait();
    (void)co_await tavren::testing::send_datagrams_paced(*s.connection(), *skipping);
    co_await skipping_seen->wait();
    co_await end_session(s);
  });

  // Each cue waits for the frames before it, so that no keyframe is handled after a loss
  // it would hide, and the End on the stream does not overtake the last datagrams.
  ASSERT_TRUE(decoded->wait_for(1, 30s));
  stream_seen->give();
  ASSERT_TRUE(decoded->wait_for(5, 30s));
  keyframe_seen->give();
  ASSERT_TRUE(decoded->wait_for(6, 30s));
  send_gap->give();
  ASSERT_TRUE(decoded->wait_for(9, 30s));
  skipping_seen->give();
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->rungs, (std::vector<uint64_t>{100, 1, 3, 4, 5, 6, 8, 9, 10}));
  EXPECT_EQ(asked_reasons(capture), (std::vector<std::string>{"abandoned", "never_arrived"}));
  EXPECT_EQ(report->counters.asked_total, 2u);
}

// The LinkReport body as the host decodes it, written out here: variant 1, then the ten
// fields little-endian, optionals behind a tag byte.
class ReportBytes {
 public:
  ReportBytes() { u32(1); }
  ReportBytes& u8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  ReportBytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  ReportBytes& u64(uint64_t v) {
    for (int i = 0; i < 8; ++i)
      bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

struct ScriptedFigures {
  uint32_t rtt_ms;
  uint64_t lost;  // totals of the connection so far
  uint64_t sent;
  uint32_t loss_bits;  // the f32 the report must carry
  std::string link_class;
};

// RTT and loss as the connection would report them, one step per report; the reader is
// asked once per report, after the report took the time, and moves the clock a tick on.
const std::vector<ScriptedFigures> kFigures = {
    {40, 1, 100, 0x3C23D70A, "Unknown"},    // 0.01; the first report never judges
    {40, 2, 200, 0x3C23D70A, "Lossy"},      // at the floor: loss is not congestion
    {50, 3, 300, 0x3C23D70A, "Congested"},  // 50 / 40 = 1.25
    {60, 4, 500, 0x3BA3D70A, "Clean"},      // 1 of 200 lost: 0.005 is still clean
    {0, 5, 600, 0x3C23D70A, "Lossy"},       // no RTT: judged by loss alone
    {45, 35, 699, 0, "Clean"},              // 30 of 99: too few packets to tell
};

class LinkReportsOnTheWire : public DatagramSessionTest,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(LinkReportsOnTheWire, MatchTheEncodingAndTheClassSequence) {
  const bool datagram_video = GetParam();
  log::Capture capture;
  auto running = start(
      [datagram_video](MediaHostStream& s) -> asio::awaitable<void> {
        const MediaHostToClient accepted = acceptance(datagram_video);
        if (!co_await answer_join(s, accepted)) co_return;
        size_t reports = 0;
        while (reports < kFigures.size()) {
          auto message = co_await s.receive();
          if (!message.ok()) co_return;
          reports += std::holds_alternative<protocol::LinkReport>(message->message);
        }
        co_await end_session(s);
      },
      [clock = clock](SessionRecipe& s, session::MediaPath&) {
        s.tuning.link_figures = [clock, step = std::make_shared<size_t>(0)] {
          const ScriptedFigures& f = kFigures[std::min(*step, kFigures.size() - 1)];
          ++*step;
          clock->advance(250ms);
          return std::optional<ConnectionFigures>(
              ConnectionFigures{std::chrono::milliseconds(f.rtt_ms), f.lost, f.sent});
        };
      });
  auto report = finish(running);
  ASSERT_THAT(report, IsOk());

  std::vector<std::vector<uint8_t>> sent;
  const auto messages = record().messages();
  const auto frames = record().frames();
  for (size_t i = 0; i < messages.size() && sent.size() < kFigures.size(); ++i) {
    if (std::holds_alternative<protocol::LinkReport>(messages[i].message))
      sent.push_back(frames[i]);
  }
  ASSERT_EQ(sent.size(), kFigures.size());
  const auto logged = capture.with_message("client: link report");
  ASSERT_GE(logged.size(), kFigures.size());
  for (size_t n = 0; n < kFigures.size(); ++n) {
    const ScriptedFigures& f = kFigures[n];
    ReportBytes expected;
    expected.u32(f.loss_bits).u32(0).u32(0).u32(f.rtt_ms);
    expected.u8(0);  // no drift without video
    if (datagram_video) {
      expected.u8(1).u32(0).u32(0).u32(0).u32(0);
    } else {
      expected.u8(0);
    }
    expected.u8(0).u32(0).u64(0).u32(n == 0 ? 0 : 250);
    EXPECT_EQ(sent[n], expected.bytes()) << "report " << n;
    EXPECT_EQ(logged[n].field("class"), f.link_class) << "report " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(VideoByDatagram, LinkReportsOnTheWire, ::testing::Bool());

}  // namespace
}  // namespace tavren::media
