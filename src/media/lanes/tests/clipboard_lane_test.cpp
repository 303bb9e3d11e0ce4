/*
 * Runs a real clipboard lane between an in-memory local clipboard and the fake host, and checks
 * what crosses it in each direction. A test calls start() first, which builds the shared state,
 * starts the lane and waits until the host has seen it. After that the test changes one side and
 * waits on a counter of the other side, since the lane works by polling. Captured log lines tell a
 * refused update, which keeps the lane, from a malformed message, which ends it without a word.
 */
#include "media/lanes/clipboard_lane.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include "env/log.hpp"
#include "media/clipboard/clipboard_payload.hpp"
#include "media/clipboard/in_memory_clipboard.hpp"
#include "media/lanes/tests/lane_fixture.hpp"
#include "session/open_lane.hpp"

namespace tavren::media {
namespace {

using protocol::ClipboardDirection;
using tavren::testing::clipboard_body;
using tavren::testing::kClipboardLaneByte;
using tavren::testing::ReceivedClipboard;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Short, so that a test can let several polls pass when it has to show that nothing was sent.
constexpr std::chrono::milliseconds kPoll{20};
constexpr const char* kNotDecoded =
    "clipboard: refused an update that would not decode within the size limit";
constexpr const char* kRefused = "clipboard: refused an update from the peer";

std::vector<uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

// What the host makes of a received message, decompressing with zstd itself.
std::string host_text(const ReceivedClipboard& received) {
  if (received.form == 0) return {received.bytes.begin(), received.bytes.end()};
  EXPECT_EQ(received.form, 1u);
  // The buffer is sized from the zstd frame header, so the sender must write the content size
  // there. Without it zstd returns a huge marker value, and the string could not be allocated.
  std::string out(ZSTD_getFrameContentSize(received.bytes.data(), received.bytes.size()), '\0');
  const size_t got =
      ZSTD_decompress(out.data(), out.size(), received.bytes.data(), received.bytes.size());
  EXPECT_FALSE(ZSTD_isError(got));
  return out;
}

class ClipboardLaneTest : public media::testing::LaneFixture {
 protected:
  void TearDown() override { end_clipboard_lane(control); }

  void start(ClipboardDirection direction) {
    // Counted first, because a test may start several lanes against the same host; one more than
    // before is what shows this lane has arrived.
    const size_t lanes_before = host.lane_kinds().size();
    auto owned = std::make_unique<InMemoryClipboard>();
    // Kept as a raw pointer, since ownership goes into the shared state on the next line. It is
    // good for as long as that state holds the clipboard.
    local = owned.get();
    state = make_clipboard_state(std::move(owned), direction);
    auto started = run<std::optional<ClipboardLaneControl>>(
        [&] { return start_clipboard_lane(connection, state, kPoll); });
    // The outer optional is empty when the run timed out, the inner one when no lane was started.
    ASSERT_TRUE(started && started->has_value());
    control.emplace(std::move(**started));
    ASSERT_TRUE(run_until([&] { return host.lane_kinds().size() == lanes_before + 1; }));
  }

  // Waits for at least `count` messages, so a test that must rule out an extra one checks the
  // exact number afterwards.
  bool host_got(size_t count) {
    return run_until([&] { return host.clipboard_count() >= count; });
  }
  bool local_got(size_t count) {
    return run_until([&] { return local->writes().size() >= count; });
  }
  bool logged(const char* message, size_t count = 1) {
    return run_until([&] { return capture.with_message(message).size() >= count; });
  }
  // Zero running tasks means that a replaced lane's old task has ended as well.
  bool lane_ended() {
    return run_until([&] { return control->running() == 0; });
  }

  log::Capture capture;
  InMemoryClipboard* local = nullptr;
  std::shared_ptr<SharedClipboardState> state;
  std::optional<ClipboardLaneControl> control;
};

TEST_F(ClipboardLaneTest, BothWaysWithoutEchoes) {
  start(ClipboardDirection::Both);
  EXPECT_THAT(host.lane_kinds(), ElementsAre(kClipboardLaneByte));
  EXPECT_EQ(capture.with_message("clipboard has its own stream, off the media lane").size(), 1u);

  // A lone CR goes out as LF, and three bytes are short enough to be sent uncompressed, as form 0.
  local->set_text("x\ry");
  ASSERT_TRUE(host_got(1));
  EXPECT_EQ(host.clipboard()[0].form, 0u);
  EXPECT_EQ(host_text(host.clipboard()[0]), "x\ny");

  // A host text with CR LF line ends, and one with LF: neither comes back.
  host.send_clipboard_body(clipboard_body(0, bytes_of("a\r\nb")));
  ASSERT_TRUE(local_got(1));
  host.send_clipboard_body(clipboard_body(0, bytes_of("c\nd")));
  ASSERT_TRUE(local_got(2));
  // Local texts get CR LF line ends: the first text keeps the ones it had, and the LF in the
  // second becomes CR LF.
  EXPECT_THAT(local->writes(), ElementsAre("a\r\nb", "c\r\nd"));
  // Three more polls after the last write give an echo time to show. The host's count must still
  // be 1, from the local text sent at the start.
  const size_t reads = local->reads();
  ASSERT_TRUE(run_until([&] { return local->reads() >= reads + 3; }));
  EXPECT_EQ(host.clipboard_count(), 1u) << "a host text was echoed back";
  EXPECT_TRUE(capture.with_message(kRefused).empty());
}

TEST_F(ClipboardLaneTest, HostToClientNeverReadsTheLocalClipboard) {
  start(ClipboardDirection::HostToClient);
  local->set_text("local");
  host.send_clipboard_body(clipboard_body(0, bytes_of("host")));
  ASSERT_TRUE(local_got(1));
  // Three poll periods pass, so a lane that polled in this direction would have read the clipboard
  // by now.
  run_for(3 * kPoll);
  EXPECT_EQ(local->reads(), 0u);
  EXPECT_THAT(host.clipboard(), IsEmpty());
}

TEST_F(ClipboardLaneTest, ClientToHostRefusesHostUpdatesAndKeepsTheLane) {
  start(ClipboardDirection::ClientToHost);
  host.send_clipboard_body(clipboard_body(0, bytes_of("host")));
  ASSERT_TRUE(logged(kRefused));
  EXPECT_EQ(capture.with_message(kRefused)[0].field("reason"),
            std::optional<std::string>("clipboard direction not permitted"));
  EXPECT_THAT(local->writes(), IsEmpty());

  local->set_text("still sending");
  ASSERT_TRUE(host_got(1));
  EXPECT_EQ(host_text(host.clipboard()[0]), "still sending");
}

TEST_F(ClipboardLaneTest, SizeAndCompressionAtTheirThresholds) {
  start(ClipboardDirection::Both);
  // Compression starts at 256 bytes: 255 go as form 0 and 256 as form 1. Each text is waited for
  // before the next is set, as a text replaced between two polls might never be seen.
  local->set_text(std::string(255, 'a'));
  ASSERT_TRUE(host_got(1));
  local->set_text(std::string(256, 'a'));
  ASSERT_TRUE(host_got(2));
  const std::string at_limit(kClipboardTextLimit, 'q');
  local->set_text(at_limit);
  ASSERT_TRUE(host_got(3));
  // One byte over the limit. Three more reads prove that the lane polled this text, and the count
  // of 3 below that it sent nothing for it.
  local->set_text(at_limit + "q");
  const size_t reads = local->reads();
  ASSERT_TRUE(run_until([&] { return local->reads() >= reads + 3; }));

  const auto sent = host.clipboard();
  ASSERT_EQ(sent.size(), 3u) << "a text over the limit is not sent";
  EXPECT_EQ(sent[0].form, 0u);
  EXPECT_EQ(sent[1].form, 1u);
  EXPECT_EQ(host_text(sent[1]), std::string(256, 'a'));
  EXPECT_EQ(sent[2].form, 1u);
  EXPECT_EQ(host_text(sent[2]), at_limit);

  // The limit is inclusive on the way in too: a text of exactly that size is applied, and one more
  // byte is refused.
  host.send_clipboard_body(clipboard_body(0, bytes_of(at_limit)));
  ASSERT_TRUE(local_got(1));
  host.send_clipboard_body(clipboard_body(0, bytes_of(at_limit + "q")));
  ASSERT_TRUE(logged(kNotDecoded));
  // The lane stays open.
  host.send_clipboard_body(clipboard_body(0, bytes_of("after")));
  ASSERT_TRUE(local_got(2));
  EXPECT_EQ(local->writes()[1], "after");
  // An oversized text is logged as not decodable, not with the general refusal line.
  EXPECT_EQ(capture.with_message("clipboard: refused an update from the peer").size(), 0u);
}

TEST_F(ClipboardLaneTest, MalformedMessagesEndTheLaneSilently) {
  struct Case {
    const char* name;
    std::function<void(tavren::testing::FakeLaneHost&)> send;
  };
  const Case cases[] = {
      {"over 2 MiB", [](auto& host) { host.send_clipboard_length(kClipboardMessageLimit + 1); }},
      {"form 2", [](auto& host) { host.send_clipboard_body(clipboard_body(2, bytes_of("x"))); }},
      {"host side ended", [](auto& host) { host.finish_clipboard_lanes(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.clear();
    // The state and control of the case before go first; start() then builds new ones on a new
    // connection, so an ended lane has no part in the next case.
    state.reset();
    control.reset();
    connection = connect();
    start(ClipboardDirection::Both);
    // A message of exactly 2 MiB still goes through the decoder, and is refused there.
    if (std::string(c.name) == "over 2 MiB") {
      host.send_clipboard_body(
          clipboard_body(0, std::vector<uint8_t>(kClipboardMessageLimit - 12, 'x')));
      ASSERT_TRUE(logged(kNotDecoded));
    }
    // Taken after the refusal at exactly 2 MiB was logged, so that line is not held against the
    // malformed message.
    const size_t logged_before = capture.events().size();
    c.send(host);
    ASSERT_TRUE(lane_ended());
    const auto events = capture.events();
    // Just the lanes' own log target has to stay silent; other parts may log while the lane goes
    // down.
    for (size_t i = logged_before; i < events.size(); ++i)
      EXPECT_NE(events[i].target, "vesk_media::lanes") << events[i].message;
  }
}

TEST_F(ClipboardLaneTest, AfterTheStopUpdatesStillApplyAndAReplacementDoesNotResend) {
  start(ClipboardDirection::Both);
  local->set_text("copied");
  ASSERT_TRUE(host_got(1));

  auto lane = run<Result<quic::Stream>>([&] {
    return session::open_lane(connection, session::LaneKind::Clipboard,
                              session::kClipboardLanePriority);
  });
  ASSERT_TRUE(lane && lane->ok());
  // The old lane's sending side is finished, but its task stays to receive. That is why one lane
  // has ended at the host while two tasks run.
  control->replace_lane(endpoint->strand(), std::move(lane->value()), kPoll);
  ASSERT_TRUE(run_until([&] { return host.lane_kinds().size() == 2; }));
  ASSERT_TRUE(run_until([&] { return host.lanes_ended() == 1; })) << "the old lane is finished";
  EXPECT_EQ(control->running(), 2u) << "the old task still applies what the host sends there";

  // Sent on the new lane only, and the text already sent is not sent again.
  local->set_text("copied again");
  ASSERT_TRUE(host_got(2));
  EXPECT_EQ(host_text(host.clipboard()[1]), "copied again");
  // The clipboard state outlives the change of lane, so the new task knows what was already sent;
  // the host's count stays at 2 through three polls.
  run_for(3 * kPoll);
  EXPECT_EQ(host.clipboard_count(), 2u);

  // The stopped task polls no more but still applies what the host sends on its lane.
  host.send_clipboard_body(clipboard_body(0, bytes_of("on the old lane")), true);
  ASSERT_TRUE(local_got(1));
  EXPECT_EQ(local->writes()[0], "on the old lane");
  // Ends the host's side of both lanes, which lets the old and the new task finish.
  host.finish_clipboard_lanes();
  ASSERT_TRUE(lane_ended());
}

}  // namespace
}  // namespace tavren::media
