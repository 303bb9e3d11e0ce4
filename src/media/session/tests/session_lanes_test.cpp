// The session's lanes against the fake media host: input on its own lane, the clipboard
// both ways as granted, typing the clipboard, and the lanes' end with the session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "env/log.hpp"
#include "media/clipboard/in_memory_clipboard.hpp"
#include "media/session/tests/media_session_fixture.hpp"
#include "support/deadline.hpp"
#include "support/result_matchers.hpp"
#include "support/wait_until.hpp"

namespace tavren::media {
namespace {

using namespace session_testing;
using protocol::ClipboardDirection;
using protocol::InputEvent;
using tavren::testing::IsOk;
using tavren::testing::kClipboardLaneByte;
using tavren::testing::kInputLaneByte;
using tavren::testing::kTypeLaneByte;
using tavren::testing::TypingAnswer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The code doubles as a sequence number, so comparing lists of events shows a loss, a repeat or a
// change of order.
InputEvent key(uint32_t code) {
  return InputEvent{InputEvent::Key{code, true}};
}

// Both ends are included: keys(1, 5) gives five events, and keys(6, 10) continues them so that
// together they equal keys(1, 10).
std::vector<InputEvent> keys(uint32_t first, uint32_t last) {
  std::vector<InputEvent> out;
  for (uint32_t code = first; code <= last; ++code)
    out.push_back(key(code));
  return out;
}

// Builds the host's side of a session: it answers the Join with the given clipboard grant and then
// keeps receiving, or stops if the answer could not be sent. The grant is captured by value
// because the body runs after this function has returned.
Body accept_granting(ClipboardDirection clipboard) {
  return [clipboard](MediaHostStream& stream) -> asio::awaitable<void> {
    auto acceptance = tavren::testing::default_acceptance();
    acceptance.datagram_video = false;
    acceptance.datagram_audio = false;
    acceptance.clipboard = clipboard;
    const MediaHostToClient reply{acceptance};
    if (!co_await answer_join(stream, reply)) co_return;
    co_await keep_receiving(stream);
  };
}

// Short, so that a test can let several polls go by: five take about 100ms.
constexpr std::chrono::milliseconds kClipboardPoll{20};

std::vector<uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Runs a session against the fake host while holding the window's ends of the input and command
// queues. The setup callback gives the receiving ends to the session, and tests then act as the
// window through the senders. The waits below are read while the session is being set up, so a
// test has to change them before it starts one.
class SessionLanesTest : public MediaSessionTest {
 protected:
  // A session with the window's input and commands, and `clipboard` when given; returns
  // once the host has the Join, so the window's queues exist.
  std::future<Result<SessionReport>> start_with_window(
      ClipboardDirection granted, std::unique_ptr<InMemoryClipboard> clipboard = nullptr) {
    auto running = start(accept_granting(granted), [&](SessionRecipe& s, session::MediaPath&) {
      auto [input_sender, input_receiver] = InputEventQueue::make();
      auto [command_sender, command_receiver] = SessionCommandQueue::make();
      // The sender is kept in the fixture for as long as the window is meant to be open, since
      // letting it go is how the window closes.
      input.emplace(std::move(input_sender));
      commands.emplace(std::move(command_sender));
      s.input.emplace(std::move(input_receiver));
      s.commands.emplace(std::move(command_receiver));
      s.clipboard = std::move(clipboard);
      s.tuning.clipboard_poll = kClipboardPoll;
      s.tuning.typing_reply_wait = typing_reply_wait;
      s.tuning.reader_grace = reader_grace;
    });
    // An EXPECT because ASSERT macros cannot be used in a function that returns a value; a failure
    // here is recorded and the test goes on.
    EXPECT_TRUE(record().wait_for(1));
    return running;
  }

  // Needs a started session whose input is still open, as the optional is dereferenced unchecked.
  void send(const std::vector<InputEvent>& events) {
    for (const auto& event : events)
      input->send(event);
  }

  tavren::testing::LaneHost& lanes() { return host->lanes(); }

  // How long a request to type waits for the host's answer.
  std::chrono::milliseconds typing_reply_wait = 500ms;
  // How long the session's end waits for its readers and lanes.
  std::chrono::milliseconds reader_grace = SessionTuning{}.reader_grace;

  // Closes the window's input; the session ends as closed by the window.
  void close_window_and_finish(std::future<Result<SessionReport>>& running) {
    // Has to come before finish(): losing the input sender is what ends the session, and the
    // WindowClosed check below relies on it.
    input.reset();
    auto report = finish(running);
    // Guards the access to the report below. It leaves only this helper, so the calling test still
    // runs its remaining checks.
    ASSERT_THAT(report, IsOk());
    EXPECT_EQ(report->end, SessionEnd{WindowClosed{}});
  }

  // What went on the media stream as Input.
  size_t input_on_media_stream() const {
    // Input on a lane is not counted here, so zero means that no event took the media stream.
    size_t count = 0;
    for (const auto& message : record().messages())
      count += std::holds_alternative<ClientToMediaHost::Input>(message.message);
    return count;
  }

  // Some outcomes, such as a refused clipboard update or a failed request to type, are checked
  // through the lines caught here.
  log::Capture capture;
  std::optional<InputEventQueue::Sender> input;
  std::optional<SessionCommandQueue::Sender> commands;
};

TEST_F(SessionLanesTest, InputGoesOnItsLaneInOrderAcrossALaneTheHostDrops) {
  auto running = start_with_window(ClipboardDirection::None);
  send(keys(1, 5));
  // All five must have arrived before the lane fails, or the split between the lanes checked below
  // would not be exact.
  ASSERT_TRUE(lanes().wait_for([&] { return lanes().input_count() >= 5; }));

  lanes().fail_lanes(kInputLaneByte);
  // The second batch waits until the host has answered the failure, so that none of it is written
  // to the dying lane.
  ASSERT_TRUE(lanes().wait_for([&] { return lanes().failed_lanes_answered() == 1; }));
  send(keys(6, 10));
  ASSERT_TRUE(lanes().wait_for([&] { return lanes().input_count() >= 10; }));

  // One unbroken run from 1 to 10: the change of lane neither lost nor repeated an event.
  EXPECT_THAT(lanes().input(), ElementsAreArray(keys(1, 10)));
  // The lane number of each event: keys 1 to 5 came on the first lane, 6 to 10 on its replacement.
  EXPECT_THAT(lanes().input_lanes(), ElementsAre(0, 0, 0, 0, 0, 1, 1, 1, 1, 1));
  // Without a clipboard no clipboard lane opens.
  EXPECT_THAT(lanes().lane_kinds(), ElementsAre(kInputLaneByte, kInputLaneByte));
  close_window_and_finish(running);
  // Nothing fell back to the media stream, not even between the two lanes.
  EXPECT_EQ(input_on_media_stream(), 0u);
  EXPECT_TRUE(lanes().wait_for([&] { return lanes().lanes_ended() == 2; }));
  // Logged once for the session, although two input lanes were opened.
  EXPECT_EQ(capture.with_message("input has its own stream, off the media lane").size(), 1u);
}

TEST_F(SessionLanesTest, WithoutAConnectionHandleInputStaysOnTheMediaStreamAndNoLaneOpens) {
  // Sets the queues up by hand because start_with_window gives no access to the path. The
  // clipboard has text and is granted both ways, so only the missing connection can keep its lane
  // from opening.
  auto running = start(accept_granting(ClipboardDirection::Both),
                       [&](SessionRecipe& s, session::MediaPath& path) {
                         auto [input_sender, input_receiver] = InputEventQueue::make();
                         input.emplace(std::move(input_sender));
                         s.input.emplace(std::move(input_receiver));
                         s.clipboard = std::make_unique<InMemoryClipboard>("copied");
                         // Takes away the handle that lanes are opened on, before the session
                         // starts.
                         path.datagrams.reset();
                       });
  ASSERT_TRUE(record().wait_for(1));
  send(keys(1, 2));
  EXPECT_TRUE(record().wait_until(at_least<ClientToMediaHost::Input>(2), 30s));
  // The wait above is satisfied by two or more; this check rules out duplicates.
  EXPECT_EQ(input_on_media_stream(), 2u);
  close_window_and_finish(running);
  // Checked after the session's end, so it covers a lane opened at any time during it.
  EXPECT_TRUE(lanes().lane_kinds().empty());
}

TEST_F(SessionLanesTest, TheClipboardGoesBothWaysWithoutEchoesAndStopsWithTheSession) {
  auto owned = std::make_unique<InMemoryClipboard>("from the client\r\nline two");
  // The session takes ownership of the clipboard, so this pointer is used only while the session
  // is still running.
  InMemoryClipboard* local = owned.get();
  // An end that waited on the host's open side would outlast the test's hang guard.
  reader_grace = 1h;
  auto running = start_with_window(ClipboardDirection::Both, std::move(owned));

  ASSERT_TRUE(lanes().wait_for([&] { return lanes().clipboard_count() >= 1; }));
  const auto first = lanes().clipboard().front();
  EXPECT_EQ(first.form, 0u);
  // The line ending was normalised on the way out: the local CRLF reaches the host as a bare LF.
  EXPECT_EQ(first.bytes, bytes_of("from the client\nline two"));

  lanes().send_clipboard_body(tavren::testing::clipboard_body(0, bytes_of("from the host\r\nok")));
  ASSERT_TRUE(lanes().wait_for([&] { return !local->writes().empty(); }));
  // Text from the host is written once, with its CRLF intact.
  EXPECT_THAT(local->writes(), ElementsAre("from the host\r\nok"));
  // A few polls see the host's text on the clipboard; none sends it back.
  const size_t reads = local->reads();
  // Waits for five more reads instead of a fixed time, so the polls have really happened however
  // slow the machine is.
  ASSERT_TRUE(lanes().wait_for([&] { return local->reads() >= reads + 5; }));
  // Still the one update sent at the start; an echo of the host's text would make it two.
  EXPECT_EQ(lanes().clipboard_count(), 1u);

  // The host keeps its clipboard side open; the session's end does not wait on it.
  close_window_and_finish(running);
  EXPECT_THAT(lanes().lane_kinds(), ElementsAre(kClipboardLaneByte, kInputLaneByte));
  EXPECT_TRUE(lanes().wait_for([&] { return lanes().lanes_ended() == 2; }));
}

// What each grant should allow: `sends` is for local text reaching the host, `applies` for the
// host's text being written to the local clipboard. With HostToClient, for example, nothing is
// sent and one write is expected.
struct GrantCase {
  std::string name;
  ClipboardDirection granted;
  bool sends;
  bool applies;
};

class ClipboardGrantTest : public SessionLanesTest,
                           public ::testing::WithParamInterface<GrantCase> {};

TEST_P(ClipboardGrantTest, MovesTextOnlyTheGrantedWay) {
  auto owned = std::make_unique<InMemoryClipboard>("local text");
  InMemoryClipboard* local = owned.get();
  auto running = start_with_window(GetParam().granted, std::move(owned));
  // The clipboard lane is listed ahead of the input lane in the test above, so once the input lane
  // shows, there is a clipboard lane for the host to send on.
  ASSERT_TRUE(lanes().wait_for([&] {
    const auto kinds = lanes().lane_kinds();
    return std::count(kinds.begin(), kinds.end(), kInputLaneByte) == 1;
  }));
  // Sent whatever the grant, since a refusal can only be seen if there is something to refuse.
  lanes().send_clipboard_body(tavren::testing::clipboard_body(0, bytes_of("host text")));
  // The lane runs whatever the grant: the host's text is applied or refused as it arrives,
  // and a sent text shows within a few polls.
  const auto refused = [&] {
    return capture.with_message("clipboard: refused an update from the peer").size();
  };
  // Each case waits for its own sign that the update was handled: a write where it is applied, a
  // log line where it is not.
  ASSERT_TRUE(tavren::testing::wait_until(
      [&] { return GetParam().applies ? !local->writes().empty() : refused() > 0; }, 30s));
  if (GetParam().sends) {
    ASSERT_TRUE(lanes().wait_for([&] { return lanes().clipboard_count() > 0; }));
  } else {
    // A poll that may not send reads nothing, so nothing marks it: give it a few.
    std::this_thread::sleep_for(5 * kClipboardPoll);
  }
  EXPECT_EQ(lanes().clipboard_count(), GetParam().sends ? 1u : 0u);
  EXPECT_EQ(local->writes().size(), GetParam().applies ? 1u : 0u);
  // Together with the write count this shows that the single update went exactly one way, applied
  // or refused, never both.
  EXPECT_EQ(refused(), GetParam().applies ? 0u : 1u);
  close_window_and_finish(running);
}

// The names become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Grants, ClipboardGrantTest,
    ::testing::Values(GrantCase{"None", ClipboardDirection::None, false, false},
                      GrantCase{"HostToClient", ClipboardDirection::HostToClient, false, true},
                      GrantCase{"ClientToHost", ClipboardDirection::ClientToHost, true, false}),
    [](const auto& info) { return info.param.name; });

// One way the host can answer a request to type, with the log line it should lead to: `message`
// finds the line, and `field` must hold `value` in it.
struct TypingCase {
  std::string name;
  TypingAnswer answer;
  std::string message;
  std::string field;
  std::string value;
  // A host that answers gets far longer than a loaded machine takes; a silent one runs the
  // wait out whatever its length.
  std::chrono::milliseconds reply_wait = 30s;
};

class TypeClipboardTest : public SessionLanesTest,
                          public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypeClipboardTest, TheHostsAnswerIsLogged) {
  // Set before the start, because the session's tuning copies it during setup.
  typing_reply_wait = GetParam().reply_wait;
  auto running = start_with_window(ClipboardDirection::None);
  // The answer has to be in place before the command goes out, or the host could reply with
  // whatever it had before.
  lanes().set_typing_answer(GetParam().answer);
  commands->send(TypeClipboard{"hello world"});
  const auto logged = [&] { return !capture.with_message(GetParam().message).empty(); };
  ASSERT_TRUE(lanes().wait_for(logged, 30s));
  EXPECT_THAT(lanes().type_requests(), ElementsAre("hello world"));
  const auto lines = capture.with_message(GetParam().message);
  EXPECT_EQ(lines.front().field(GetParam().field), GetParam().value);
  close_window_and_finish(running);
  EXPECT_EQ(lanes().lane_kinds().front(), kInputLaneByte);
  // The type lane comes last, as it opens on request once the session is already running.
  EXPECT_EQ(lanes().lane_kinds().back(), kTypeLaneByte);
}

// The typed count of 11 is the length of "hello world". The silent case names its 500ms wait in
// the expected text too, so the two have to change together.
INSTANTIATE_TEST_SUITE_P(
    Answers, TypeClipboardTest,
    ::testing::Values(
        TypingCase{"Typed", TypingAnswer::typed(11), "typing: the host typed the clipboard",
                   "chars", "11"},
        TypingCase{"Refused", TypingAnswer::refused(3, "the desktop is locked"),
                   "typing: the clipboard was not typed", "error",
                   "the host typed only the first 3 characters: the desktop is locked"},
        TypingCase{"Silent", TypingAnswer::of(TypingAnswer::Kind::Silent),
                   "typing: the clipboard was not typed", "error",
                   "the host did not answer within 500ms; a host older than Type Clipboard "
                   "ignores it",
                   500ms}),
    [](const auto& info) { return info.param.name; });

TEST_F(SessionLanesTest, TypingWithoutAConnectionIsDroppedWithAWarning) {
  auto running = start(accept_granting(ClipboardDirection::None),
                       [&](SessionRecipe& s, session::MediaPath& path) {
                         auto [input_sender, input_receiver] = InputEventQueue::make();
                         auto [command_sender, command_receiver] = SessionCommandQueue::make();
                         input.emplace(std::move(input_sender));
                         commands.emplace(std::move(command_sender));
                         s.input.emplace(std::move(input_receiver));
                         s.commands.emplace(std::move(command_receiver));
                         // With no connection there is no lane to carry the request, while the
                         // command queue still works and delivers it to the session.
                         path.datagrams.reset();
                       });
  ASSERT_TRUE(record().wait_for(1));
  commands->send(TypeClipboard{"hello"});
  const std::string warning =
      "typing: this session has no connection to open a lane on, so the clipboard cannot be "
      "typed";
  // Waiting for the warning before closing proves that the session handled the command; otherwise
  // the empty list below could just mean that it ended first.
  ASSERT_TRUE(lanes().wait_for([&] { return !capture.with_message(warning).empty(); }, 30s));
  close_window_and_finish(running);
  EXPECT_TRUE(lanes().type_requests().empty());
}

}  // namespace
}  // namespace tavren::media
