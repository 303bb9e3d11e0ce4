// A whole session through the fake relay with a host that can also be reached directly:
// the punch, the move of media onto the direct path, the fall-back when it goes quiet,
// the redials, and the frames across every switch.

#include <algorithm>
#include <atomic>
#include <future>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "env/log.hpp"
#include "media/session/run_media_session.hpp"
#include "peers/fake_relay.hpp"
#include "peers/session_pki.hpp"
#include "peers/two_path_host.hpp"
#include "session/open_media_path.hpp"
#include "support/result_matchers.hpp"
#include "support/runtime_threads.hpp"
#include "support/scoped_env.hpp"
#include "support/wait_until.hpp"

#include "media/session/tests/media_session_fixture.hpp"

namespace tavren::media {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tavren::testing::IsOk;
using tavren::testing::wait_until;
using Echo = protocol::ClientToMediaHost::Echo;

constexpr std::string_view kMoved = "p2p: this session's media moved to the direct path";
constexpr std::string_view kFellBack =
    "p2p: the direct path failed; this session's media is back on the relay";
constexpr std::string_view kRefused = "p2p: the host did not agree to try the direct path again";
constexpr std::string_view kFollow = "p2p: input and clipboard follow the media";

// The session's clock: it stands until the test moves it, so quiet spells and redial
// delays last as long as the test says however slowly the machine runs.
struct SteppedClock {
  const Clock::time_point origin = Clock::now();
  std::atomic<int64_t> ahead_ms{0};
  Clock::time_point now() const { return origin + std::chrono::milliseconds(ahead_ms); }
  void advance(std::chrono::milliseconds by) { ahead_ms += by.count(); }
};

struct Decoded {
  uint64_t pts_ms = 0;
  Clock::time_point at;
};

class DecodedFrames {
 public:
  void add(uint64_t pts) {
    std::lock_guard lock(mutex_);
    frames_.push_back({pts, Clock::now()});
  }
  std::vector<Decoded> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Decoded> frames_;
};

class TimingSink final : public FrameSink {
 public:
  explicit TimingSink(std::shared_ptr<DecodedFrames> frames) : frames_(std::move(frames)) {}
  void new_monitor(uint16_t) override {}
  bool decode(uint16_t, MonitorDecoders&, const protocol::EncodedPacket& packet) override {
    frames_->add(packet.pts_ms);
    return true;
  }

 private:
  std::shared_ptr<DecodedFrames> frames_;
};

// The longest wait between two decoded frames, the later one within `window` of `at`:
// what the viewer saw of a switch there. No frame in the window counts as the whole window.
// Printed for the reader, not checked: a loaded machine stretches it.
int64_t gap_ms_after(const std::vector<Decoded>& frames, Clock::time_point at,
                     Clock::duration window = 1s) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  int64_t longest = -1;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].at < at || frames[i].at > at + window) continue;
    const auto gap = frames[i].at - frames[i - 1].at;
    longest = std::max<int64_t>(longest, duration_cast<milliseconds>(gap).count());
  }
  return longest < 0 ? duration_cast<milliseconds>(window).count() : longest;
}

// The first frame the host sent after each switch, for a failure's message.
std::vector<uint64_t> first_frames_after(const std::vector<tavren::testing::SentFrame>& sent,
                                         const std::vector<tavren::testing::PathSwitch>& switches) {
  std::vector<uint64_t> firsts;
  for (const auto& path_switch : switches) {
    const auto next = std::find_if(sent.begin(), sent.end(),
                                   [&](const auto& frame) { return frame.at >= path_switch.at; });
    firsts.push_back(next == sent.end() ? 0 : next->pts_ms);
  }
  return firsts;
}

// What the session said, for a failure's message.
std::string direct_path_lines(const log::Capture& capture) {
  std::string lines;
  for (const auto& event : capture.events()) {
    if (event.message.rfind("p2p", 0) != 0 && event.message.rfind("direct", 0) != 0) continue;
    lines += event.message;
    for (const auto& field : event.fields)
      lines += fmt::format(" {}={}", field.name, field.value);
    lines += "\n";
  }
  return lines;
}

// Every wait below only guards against a hang: a loaded machine under a sanitizer may take
// seconds for what takes milliseconds here.
constexpr std::chrono::milliseconds kHangGuard = 30s;

// The session's lines reach the capture on its threads and tell no one.
bool wait_for_line(const log::Capture& capture, std::string_view message, size_t count) {
  return wait_until([&] { return capture.with_message(message).size() >= count; }, kHangGuard);
}

constexpr std::string_view kNextTry = "p2p: the direct path will be tried again later";

// The delay of the n-th retry put off, once the session has put it off.
uint64_t wait_for_next_try(const log::Capture& capture, size_t n) {
  if (!wait_for_line(capture, kNextTry, n)) return 0;
  const auto line = capture.with_message(kNextTry)[n - 1];
  return std::stoull(line.field("due_ms").value_or("0")) -
         std::stoull(line.field("now_ms").value_or("0"));
}

// What the session takes for the round trips it compares: the direct path is the faster.
constexpr uint32_t kDirectRttMs = 5;
constexpr uint32_t kRelayRttMs = 60;

class DirectPathSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("TAVREN_TLS_ROOTS", tavren::testing::session_pki()["root"].cert_path.string());
    tavren::testing::FakeRelayOptions options;
    options.token = "token-1";
    options.script = host->relay_script();
    options.lanes = host->relay_lanes();
    relay = std::make_unique<tavren::testing::FakeRelay>(options);
    auto [sender, receiver] = InputEventQueue::make();
    input_sender.emplace(std::move(sender));
    input_receiver.emplace(std::move(receiver));
    for (int i = 0; i < tavren::testing::runtime_threads(2); ++i)
      threads.emplace_back([this] { io.run(); });
  }
  void TearDown() override {
    // The peers close their connections, so the session's last readers end before the
    // runtime stops.
    relay.reset();
    host.reset();
    // Nothing tells when the readers have seen the close.
    std::this_thread::sleep_for(100ms);
    work.reset();
    io.stop();
    for (auto& thread : threads)
      thread.join();
  }

  std::future<Result<SessionReport>> start() {
    protocol::NativeHandoff native;
    native.media_token = "token-1";
    native.relay_endpoint = protocol::to_string(relay->address());
    native.via_relay = true;
    native.host_cert_sha256 = host->pin();
    native.p2p_local = true;
    protocol::SessionGrant grant;
    grant.session = protocol::SessionId("session-7");
    grant.handoff.value = native;
    auto promise = std::make_shared<std::promise<Result<SessionReport>>>();
    auto future = promise->get_future();
    auto customize = [this](SessionRecipe& start, session::MediaPath& path) {
      start.tuning.now = [this] { return clock.now(); };
      // The punch's own clock runs fast; a handshake's limit only guards against a hang.
      start.tuning.punch = {.clock_speedup = 4, .handshake_limit = kHangGuard};
      // The move compares round trips; measured ones would let the machine's load decide.
      start.tuning.round_trip = [](session::RoundTripPath path, uint32_t) -> uint32_t {
        return path == session::RoundTripPath::Direct ? kDirectRttMs : kRelayRttMs;
      };
      start.frame_sink = std::make_unique<TimingSink>(decoded);
      start.input = std::move(*input_receiver);
      start.p2p_media = p2p_media;
      direct_slot = path.direct.direct_connection;
    };
    asio::co_spawn(strand, session_testing::open_and_run(grant, customize, promise),
                   asio::detached);
    return future;
  }

  // How a connection closed, read on the session's strand.
  std::string close_reason_of(std::shared_ptr<quic::Connection> connection) {
    auto reading = asio::post(strand, asio::use_future([connection] {
                                if (!connection) return std::string("none");
                                const auto& reason = connection->close_reason();
                                return reason ? reason->full() : std::string("open");
                              }));
    return reading.get();
  }
  std::string direct_close_reason() { return close_reason_of(direct_slot->copy()); }

  // The window closes; the session's report.
  static Result<SessionReport> close_window(std::optional<InputEventQueue::Sender>& input,
                                            std::future<Result<SessionReport>>& running) {
    input.reset();
    if (running.wait_for(kHangGuard) != std::future_status::ready) {
      return Error("session never ended");
    }
    return running.get();
  }

  // Moves the session's clock a second at a time until the line comes: a datagram of the
  // lost path counted late starts the quiet again.
  bool advance_until_line(const log::Capture& capture, std::string_view message) {
    for (int step = 0; step < 30; ++step) {
      clock.advance(1000ms);
      if (wait_until([&] { return !capture.with_message(message).empty(); }, 1s)) return true;
    }
    return false;
  }

  // Frames the host sent on the relay from `at` on that were decoded.
  size_t relayed_decoded_since(Clock::time_point at) const {
    std::set<uint64_t> relayed;
    for (const auto& frame : host->sent()) {
      if (!frame.direct && frame.at >= at) relayed.insert(frame.pts_ms);
    }
    const auto frames = decoded->frames();
    return std::count_if(frames.begin(), frames.end(),
                         [&](const auto& f) { return relayed.count(f.pts_ms) > 0; });
  }

  size_t decoded_since(Clock::time_point at) const {
    const auto frames = decoded->frames();
    return std::count_if(frames.begin(), frames.end(), [&](const auto& f) { return f.at >= at; });
  }

  // The lanes have followed the media `switches` times, and frames came on its newest path:
  // enough that each stretch on the direct path carries a share of the run's frames.
  bool settled_after_switch(size_t switches, const log::Capture& capture) const {
    constexpr size_t kFramesOnThePath = 25;
    return wait_until(
        [&] {
          return capture.with_message(kFollow).size() >= switches &&
                 host->lanes().size() >= switches + 1 &&
                 decoded_since(host->switches().back().at + 50ms) >= kFramesOnThePath;
        },
        kHangGuard);
  }

  // Until the session's tick has run whole at least once on the clock as it stands. Each
  // tick sends an echo once the last was answered, so the second echo from now comes from a
  // tick begun after the first was answered. Only while the media is on the relay: a lost
  // direct path answers nothing.
  bool a_whole_tick_passed() const {
    const auto& relayed = relay->media();
    const size_t echoes = relayed.count<Echo>();
    return relayed.wait_until(session_testing::at_least<Echo>(echoes + 2), kHangGuard);
  }

  // First, so that it outlives everything that may still wake the session.
  asio::io_context io;
  asio::strand<asio::io_context::executor_type> strand = asio::make_strand(io);
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  testing::ScopedEnv env;
  std::unique_ptr<tavren::testing::TwoPathHost> host =
      std::make_unique<tavren::testing::TwoPathHost>(
          tavren::testing::TwoPathHostOptions{.key = "token-1"});
  std::unique_ptr<tavren::testing::FakeRelay> relay;
  SteppedClock clock;
  bool p2p_media = true;
  std::shared_ptr<DecodedFrames> decoded = std::make_shared<DecodedFrames>();
  std::optional<InputEventQueue::Sender> input_sender;
  std::optional<InputEventQueue::Receiver> input_receiver;
  session::DirectConnectionSlot direct_slot;
  std::vector<std::thread> threads;
};

TEST_F(DirectPathSessionTest, MediaMovesDirectFallsBackWhenQuietAndRedialsWithBackOff) {
  log::Capture capture;
  auto running = start();

  // The punch learns the host's probing socket and the media moves there.
  ASSERT_TRUE(host->wait_for_media_on(true, kHangGuard)) << direct_path_lines(capture);
  ASSERT_TRUE(wait_for_line(capture, kMoved, 1));
  EXPECT_EQ(capture
                .with_message("p2p: the peer's probe came from an address it never offered -- "
                              "its NAT maps per destination; probing that address too")
                .size(),
            1u);
  const auto handshake =
      capture.with_message("p2p: a QUIC handshake completed over the punched path");
  ASSERT_EQ(handshake.size(), 1u);
  EXPECT_EQ(handshake[0].field("addr"), protocol::to_string(host->direct_socket().address()));
  EXPECT_EQ(capture.with_message(kMoved)[0].field("peer"),
            protocol::to_string(host->direct_socket().address()));
  EXPECT_TRUE(settled_after_switch(1, capture)) << direct_path_lines(capture);
  // Enough pictures on the direct path before it breaks, however slowly a loaded machine
  // sends them.
  constexpr long kFramesOnEachPath = 40;
  const auto sent_direct = [&] {
    const auto sent = host->sent();
    return std::count_if(sent.begin(), sent.end(), [](const auto& f) { return f.direct; });
  };
  EXPECT_TRUE(wait_until([&] { return sent_direct() > kFramesOnEachPath; }, kHangGuard));

  // The host's media is back on the relay at once, and the viewer shows it while its own
  // fall-back still waits: the session's clock has not moved.
  host->lose_direct_path();
  const auto host_returned = host->switches().back().at;
  constexpr size_t kFramesAcross = 10;
  EXPECT_TRUE(wait_until([&] { return relayed_decoded_since(host_returned) >= kFramesAcross; },
                         kHangGuard));
  // Quiet for less than three seconds on the session's clock: media stays direct.
  // Nothing marks a lost path's ticks; a pause lets some run, and with the clock where it
  // stands none may fall back, however slow they are.
  clock.advance(2000ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(capture.with_message(kFellBack).empty()) << direct_path_lines(capture);
  ASSERT_TRUE(advance_until_line(capture, kFellBack)) << direct_path_lines(capture);
  const auto fell_back = capture.with_message(kFellBack)[0];
  EXPECT_EQ(fell_back.field("peer"), protocol::to_string(host->direct_socket().address()));
  const std::string why = fell_back.field("why").value_or("");
  ASSERT_EQ(why.rfind("nothing arrived on the direct path for ", 0), 0u) << why;
  EXPECT_GE(std::stoul(why.substr(why.find("for ") + 4)), 3000u) << why;
  EXPECT_NE(direct_close_reason().find("26210"), std::string::npos) << direct_close_reason();
  const auto viewer_fell_back = Clock::now();
  // Frames go on coming through the viewer's own fall-back, and the relay carries a share.
  EXPECT_TRUE(
      wait_until([&] { return decoded_since(viewer_fell_back) >= kFramesAcross; }, kHangGuard));
  EXPECT_TRUE(
      wait_until([&] { return relayed_decoded_since(host_returned) > size_t{kFramesOnEachPath}; },
                 kHangGuard));

  // Redials: 15 s after the fall-back, then 30 s and 60 s after refusals.
  host->redials().set_reply(tavren::testing::LaneReply::Refuse);
  clock.advance(14000ms);
  ASSERT_TRUE(a_whole_tick_passed());
  EXPECT_TRUE(host->redials().requests().empty());
  clock.advance(1000ms);
  ASSERT_TRUE(wait_for_line(capture, kRefused, 1)) << direct_path_lines(capture);
  EXPECT_EQ(host->redials().requests().at(0).kind, 6);
  EXPECT_EQ(host->redials().requests().at(0).session, "session-7");
  EXPECT_EQ(wait_for_next_try(capture, 1), 30000u);
  clock.advance(29000ms);
  ASSERT_TRUE(a_whole_tick_passed());
  EXPECT_EQ(host->redials().requests().size(), 1u);
  clock.advance(1000ms);
  ASSERT_TRUE(wait_for_line(capture, kRefused, 2)) << direct_path_lines(capture);
  EXPECT_EQ(wait_for_next_try(capture, 2), 60000u);

  // The third finds the host's socket answering again and wins.
  host->redials().set_reply(tavren::testing::LaneReply::Agree);
  host->restore_direct_path();
  clock.advance(60000ms);
  ASSERT_TRUE(host->wait_for_media_on(true, kHangGuard)) << direct_path_lines(capture);
  ASSERT_TRUE(wait_for_line(capture, kMoved, 2));
  EXPECT_EQ(host->redials().requests().size(), 3u);
  EXPECT_TRUE(settled_after_switch(3, capture)) << direct_path_lines(capture);

  auto report = close_window(input_sender, running);
  ASSERT_THAT(report, IsOk());
  EXPECT_TRUE(std::holds_alternative<WindowClosed>(report->end));
  EXPECT_EQ(report->direct.moves, 2u);
  EXPECT_EQ(report->direct.fallbacks, 1u);
  ASSERT_FALSE(report->direct.outcomes.empty());
  // The input lane opened on the relay and followed the media at every switch.
  using tavren::testing::OpenedLane;
  const std::vector<OpenedLane> input_lanes{{2, false}, {2, true}, {2, false}, {2, true}};
  EXPECT_EQ(host->lanes(), input_lanes);
  EXPECT_EQ(capture.with_message("p2p: input and clipboard follow the media").size(), 3u);
  // The host's end of the redialled connection saw the session's close, code 0.
  EXPECT_TRUE(wait_until([&] { return host->direct_endings().size() >= 2; }, kHangGuard));
  const auto endings = host->direct_endings();
  ASSERT_EQ(endings.size(), 2u);
  EXPECT_NE(endings[0].find("abandoned"), std::string::npos) << endings[0];
  EXPECT_NE(endings[1].find("session ended"), std::string::npos) << endings[1];

  // Frames across every switch.
  const auto frames = decoded->frames();
  const auto sent = host->sent();
  const auto switches = host->switches();
  // The last is the host's own, when the session's end closed its lane.
  ASSERT_EQ(switches.size(), 4u);
  const int64_t move_gap = gap_ms_after(frames, switches[0].at);
  const int64_t fallback_gap = gap_ms_after(frames, switches[1].at);
  const int64_t viewer_fallback_gap = gap_ms_after(frames, viewer_fell_back - 100ms);
  const int64_t return_gap = gap_ms_after(frames, switches[2].at);
  std::cout << "frames sent " << sent.size() << ", decoded " << frames.size()
            << "; gap ms at the move " << move_gap << ", at the host's return to the relay "
            << fallback_gap << ", at the viewer's fall-back " << viewer_fallback_gap
            << ", at the second move " << return_gap << "\n";
  // Frames go missing on the path that broke and after the last the session read; any
  // other was one the session dropped rather than stall behind a decode thread the loaded
  // machine held up, and counted.
  std::set<uint64_t> arrived;
  for (const auto& frame : frames)
    arrived.insert(frame.pts_ms);
  const uint64_t last_read = arrived.empty() ? 0 : *arrived.rbegin();
  size_t missing = 0;
  std::vector<uint64_t> missing_elsewhere;
  for (size_t i = 0; i < sent.size() && sent[i].pts_ms < last_read; ++i) {
    if (arrived.count(sent[i].pts_ms)) continue;
    ++missing;
    if (!sent[i].direct || sent[i].at > switches[1].at) missing_elsewhere.push_back(sent[i].pts_ms);
  }
  uint64_t admitted = 0;
  for (const auto& [monitor, count] : report->monitor_packets)
    admitted += count;
  EXPECT_LE(missing_elsewhere.size(), report->counters.stall_drops)
      << ::testing::PrintToString(missing_elsewhere) << " of " << sent.size() << " sent, "
      << admitted << " admitted, " << report->counters.late_packets << " late; the switches at "
      << ::testing::PrintToString(first_frames_after(sent, switches));
  std::cout << "frames missing: " << missing << ", of them dropped behind the decode thread "
            << missing_elsewhere.size() << "\n";
  const auto direct_frames =
      std::count_if(sent.begin(), sent.end(), [](const auto& f) { return f.direct; });
  EXPECT_GT(direct_frames, kFramesOnEachPath);
  EXPECT_GT(static_cast<long>(sent.size()) - direct_frames, kFramesOnEachPath);
}

TEST_F(DirectPathSessionTest, WithMovingOffMediaStaysOnTheRelayAndTheEndClosesThePunchedPath) {
  p2p_media = false;
  log::Capture capture;
  auto running = start();
  ASSERT_TRUE(wait_for_line(capture, "p2p: keeping this session's media on the relay", 1))
      << direct_path_lines(capture);
  EXPECT_EQ(
      capture.with_message("p2p: keeping this session's media on the relay")[0].field("enabled"),
      "false");
  const auto punched = direct_slot->copy();
  ASSERT_NE(punched, nullptr);
  // Frames go on coming through the relay, time enough for an attach had one gone out.
  const auto kept = Clock::now();
  EXPECT_TRUE(wait_until([&] { return decoded_since(kept) > 10; }, kHangGuard));

  auto report = close_window(input_sender, running);
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->direct.moves, 0u);
  EXPECT_TRUE(host->attaches().requests().empty());
  EXPECT_TRUE(host->switches().empty());
  EXPECT_FALSE(decoded->frames().empty());
  EXPECT_EQ(close_reason_of(punched), "connection closed locally: error 0");
}

}  // namespace
}  // namespace tavren::media
