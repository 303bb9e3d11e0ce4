/*
 * Runs the typing request and its logging task against the fixture's host, whose answer is
 * scripted with set_typing_answer before a request is made. The answer comes back through the
 * lane, and a test then compares the text built from the Result, or the log events, with what is
 * expected. The host also records the lane kinds and texts it received, so the tests can check
 * what was sent as well as what came back.
 */
#include "media/lanes/typing_lane.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "env/log.hpp"
#include "media/lanes/tests/lane_fixture.hpp"
#include "support/deadline.hpp"
#include "support/result_matchers.hpp"

namespace tavren::media {
namespace {

using tavren::testing::kTypeLaneByte;
using tavren::testing::TypingAnswer;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class TypingLaneTest : public media::testing::LaneFixture {
 protected:
  // The outcome's text: the count, or the error's whole chain.
  std::string outcome(std::chrono::milliseconds wait = kTypeReplyWait) {
    // Two layers: the outer one says whether run produced a result at all, the inner one is the
    // request's own Result.
    auto typed =
        run<Result<uint32_t>>([&] { return request_typed_text(connection, "hunter2", wait); });
    if (!typed) return "no outcome";
    return typed->ok() ? std::to_string(typed->value()) : typed->error().full();
  }
};

TEST_F(TypingLaneTest, EachReplyGivesItsOutcome) {
  // Expected to fail on its size in the frame read, so the decoder never sees it.
  const std::vector<uint8_t> long_reply(4097, 0);
  const std::vector<uint8_t> unknown_variant = {5, 0, 0, 0};
  struct Case {
    TypingAnswer answer;
    std::string expected;  // the start of the outcome
  };
  const Case cases[] = {
      {TypingAnswer::typed(7), "7"},
      {TypingAnswer::typed(0), "0"},
      {TypingAnswer::refused(12, "r"), "the host typed only the first 12 characters: r"},
      {TypingAnswer::refused(0, "locked"), "the host typed nothing: locked"},
      {TypingAnswer::of(TypingAnswer::Kind::Close), "the host did not answer ("},
      {TypingAnswer::raw_reply(long_reply), "the host did not answer (media frame too large"},
      {TypingAnswer::raw_reply(unknown_variant), "the host did not answer ("},
  };
  for (const auto& c : cases) {
    host.set_typing_answer(c.answer);
    const auto text = outcome();
    EXPECT_THAT(text, StartsWith(c.expected));
    // The part in brackets comes from the transport or the decoder, so only the text around it is
    // checked; refusal texts are built from the scripted answer and must match whole.
    if (c.expected.starts_with("the host did not answer (")) {
      EXPECT_THAT(text, ::testing::EndsWith("); a host older than Type Clipboard ignores it"));
    } else if (!std::isdigit(static_cast<unsigned char>(c.expected[0]))) {
      EXPECT_EQ(text, c.expected);
    }
  }
  EXPECT_THAT(host.lane_kinds(), Each(kTypeLaneByte));
  // One lane per case shows that a request neither reuses a lane nor retries.
  EXPECT_EQ(host.lane_kinds().size(), std::size(cases));
  EXPECT_THAT(host.type_requests(), Each(std::string("hunter2")));
}

TEST_F(TypingLaneTest, AHostThatNeverAnswersRunsOutTheWait) {
  host.set_typing_answer(TypingAnswer::of(TypingAnswer::Kind::Silent));
  // Started before the request, so the time includes opening the lane as well as the wait itself.
  const tavren::testing::Stopwatch started;
  EXPECT_EQ(outcome(std::chrono::milliseconds(300)),
            "the host did not answer within 300ms; a host older than Type Clipboard ignores it");
  EXPECT_GE(started.elapsed(), std::chrono::milliseconds(300));
  EXPECT_EQ(describe_wait(kTypeReplyWait), "10s");
}

TEST_F(TypingLaneTest, TheTaskLogsTheOutcome) {
  log::Capture capture;
  host.set_typing_answer(TypingAnswer::typed(0));
  run<bool>([&]() -> asio::awaitable<bool> {
    co_await type_clipboard_task("abc", connection);
    co_return true;
  });
  const auto typed = capture.with_message("typing: the host typed the clipboard");
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].field("chars"), std::optional<std::string>("0"));

  host.set_typing_answer(TypingAnswer::refused(2, "focus lost"));
  run<bool>([&]() -> asio::awaitable<bool> {
    co_await type_clipboard_task("abc", connection);
    co_return true;
  });
  const auto refused = capture.with_message("typing: the clipboard was not typed");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].level, log::Level::Warn);
  EXPECT_EQ(refused[0].field("error"),
            std::optional<std::string>("the host typed only the first 2 characters: focus lost"));

  // A closed connection makes the third request fail before its text reaches the host: the warning
  // count rises to 2 while the host still holds two requests.
  on_strand([&] { connection->close(0, "gone"); });
  run<bool>([&]() -> asio::awaitable<bool> {
    co_await type_clipboard_task("abc", connection);
    co_return true;
  });
  EXPECT_EQ(capture.with_message("typing: the clipboard was not typed").size(), 2u);
  EXPECT_THAT(host.type_requests(), ElementsAre("abc", "abc"));
}

}  // namespace
}  // namespace tavren::media
