/*
 * Runs the broker client against a scripted fake broker and checks the frames it sends, the errors
 * it makes of the replies, and how a release ends. The fixture drives each coroutine to its end on
 * the test thread, so a test reads as plain calls on one channel: connect, then request, then
 * release. The broker's answers are matched to requests by position, so an answer's place in the
 * list decides which request it meets. What the broker saw is read from its recorded requests and
 * closed connections, which are waited for where they may lag behind the client.
 */
#include "brokerd/broker_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "env/log.hpp"
#include "peers/fake_broker.hpp"
#include "protocol/control/establishment_errors.hpp"
#include "support/result_matchers.hpp"
#include "support/run_on_executor.hpp"
#include "support/scoped_env.hpp"

namespace tavren::brokerd {
namespace {

using namespace std::chrono_literals;
using protocol::BrokerErrorCode;
using protocol::BrokerPhase;
using protocol::BrokerRefused;
using tavren::testing::BrokerAnswer;
using tavren::testing::FakeBroker;
using tavren::testing::FakeBrokerOptions;
using tavren::testing::HasDetail;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using Bytes = std::vector<uint8_t>;

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Wraps the result because co_spawn completes with an exception_ptr and a value: when the body
// throws, a value must still be made, and an empty optional serves for a T without a default
// constructor. The body is taken by value, so the lambda and its captures stay in this coroutine's
// frame while the awaited coroutine uses them.
template <typename T>
asio::awaitable<std::optional<T>> as_optional(std::function<asio::awaitable<T>()> body) {
  co_return co_await body();
}

// A client on the test thread against a fake broker that trusts-wise belongs to the
// deployment.
class BrokerClient : public ::testing::Test {
 protected:
  BrokerClient() { env_.set("TAVREN_TLS_ROOTS", FakeBroker::trusted_root().string()); }

  // Runs `body` on the client's io_context; an unfinished body fails the test.
  template <typename T>
  std::optional<T> run(std::function<asio::awaitable<T>()> body,
                       std::chrono::milliseconds limit = 15000ms) {
    auto future = asio::co_spawn(io_, as_optional<T>(std::move(body)), asio::use_future);
    // An io_context that ran out of work in an earlier call stays stopped, and run_for would then
    // return at once without running the new body.
    io_.restart();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The context is run in slices of 10 ms because a live channel can keep it busy after the body
    // is done; between slices the future is only polled.
    while (future.wait_for(0s) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
      io_.run_for(10ms);
    }
    // Asked again, since the last slice may have finished the body just as the deadline passed.
    if (future.wait_for(0s) != std::future_status::ready) {
      ADD_FAILURE() << "timed out";
      return std::nullopt;
    }
    // get() rethrows what the body threw; without a throw the optional holds a value, because
    // as_optional returns the body's result.
    return *future.get();
  }

  // Two layers of failure: an empty optional means the time ran out, while an error inside the
  // Result is the client's own answer. Tests therefore assert the optional first and look at the
  // Result afterwards.
  std::optional<Result<BrokerChannel>> connect(const FakeBroker& broker,
                                               std::string tenant = "acme",
                                               std::string credential = "s3cret",
                                               std::chrono::milliseconds limit = 15000ms) {
    return run<Result<BrokerChannel>>(
        [&] { return broker_connect(broker.address(), protocol::TenantId(tenant), credential); },
        limit);
  }

  // Takes the channel by reference and leaves it with the caller, so a test can ask again on the
  // same channel after a refusal.
  std::optional<Result<protocol::SessionGrant>> request(BrokerChannel& channel,
                                                        std::string desktop = "dev-desktop",
                                                        std::chrono::milliseconds limit = 15000ms) {
    return run<Result<protocol::SessionGrant>>(
        [&] { return request_session(channel, protocol::DesktopId(desktop)); }, limit);
  }

  // Moves the channel into the release, so the caller's object is spent afterwards and must not be
  // used for another request.
  std::optional<Status> release(BrokerChannel& channel, std::chrono::milliseconds bound) {
    return run<Status>([&]() -> asio::awaitable<Status> {
      auto releasing = release_broker_session(std::move(channel), bound);
      co_return co_await std::move(releasing);
    });
  }

  // A channel with its session granted.
  std::optional<BrokerChannel> granted_channel(const FakeBroker& broker) {
    // Uses up the broker's first two answers, to Authenticate and RequestSession; the next
    // request, Bye, meets the third.
    auto channel = connect(broker);
    if (!channel || !channel->ok()) {
      ADD_FAILURE() << "no channel";
      return std::nullopt;
    }
    auto grant = request(channel->value());
    if (!grant || !grant->ok()) {
      ADD_FAILURE() << "no grant";
      return std::nullopt;
    }
    // Moves the channel out of the Result inside the optional, so the connection passes to the
    // caller.
    return std::move(*channel).value();
  }

  // Declared before io_ and so destroyed after it: coroutines still held by the context go while
  // this object still stands.
  tavren::testing::ScopedEnv env_;
  // Channels are locals of the test bodies, so they are gone before this context is destroyed.
  asio::io_context io_;
};

TEST_F(BrokerClient, GrantIsObtainedAndReleasedWithExactlyTheseFrames) {
  FakeBroker broker(FakeBroker::granting());
  auto channel = connect(broker);
  ASSERT_TRUE(channel);
  ASSERT_THAT(*channel, IsOk());
  auto grant = request(channel->value());
  ASSERT_TRUE(grant);
  ASSERT_THAT(*grant, IsOk());

  // Spells out the grant that the granting broker hands out; comparing the whole struct catches a
  // field that was decoded wrongly or dropped.
  protocol::SessionGrant expected;
  expected.session = protocol::SessionId("session-1");
  expected.host = protocol::HostId("host-1");
  expected.desktop = protocol::DesktopId("dev-desktop");
  expected.expires_at_unix_ms = 1906502400000;
  protocol::NativeHandoff native;
  native.media_token = "media-token";
  native.relay_endpoint = "127.0.0.1:4433";
  expected.handoff.value = native;
  EXPECT_EQ(grant->value(), expected);

  auto released = release(channel->value(), kReleaseLimit);
  ASSERT_TRUE(released);
  EXPECT_THAT(*released, IsOk());
  // The close reaches the broker some time after release returns, so it is waited for and not just
  // read.
  EXPECT_TRUE(broker.wait_for_closed_connections(1)) << "the release leaves the connection open";

  using namespace std::string_view_literals;
  // Each frame is a four-byte length, highest byte first, and then the JSON: 0x4d is 77 bytes,
  // 0x2c is 44, and "Bye" with its quotes is 5. The sv suffix covers the joined literals and keeps
  // their zero bytes; a conversion from a plain char pointer would stop at the first one.
  const std::vector<Bytes> frames{
      bytes_of(
          "\x00\x00\x00\x4d"
          R"({"Authenticate":{"protocol_version":4,"tenant":"acme","credential":"s3cret"}})"sv),
      bytes_of("\x00\x00\x00\x2c"
               R"({"RequestSession":{"desktop":"dev-desktop"}})"sv),
      bytes_of("\x00\x00\x00\x05"
               R"("Bye")"sv),
  };
  // Comparing the whole list also fixes the order and shows that no further frame was sent.
  EXPECT_EQ(broker.requests(), frames);
}

TEST_F(BrokerClient, TenantAndCredentialTravelEscaped) {
  FakeBrokerOptions options;
  // One answer is enough, as this test stops after Authenticate.
  options.answers = {BrokerAnswer::reply(tavren::testing::authenticated_reply("c", "t"))};
  FakeBroker broker(options);
  auto channel = connect(broker, "ac\"me", "pa\\ss\t\x01/\xc3\xa9");
  ASSERT_TRUE(channel);
  ASSERT_THAT(*channel, IsOk());

  using namespace std::string_view_literals;
  // The length counts bytes after escaping: 0x5a is 90. The quote, backslash and tab take two
  // bytes each and the control character six, while the slash and the two UTF-8 bytes go through
  // unchanged. Those two stand in a literal of their own because a raw string does not read \x
  // escapes.
  const std::vector<Bytes> frames{bytes_of(
      "\x00\x00\x00\x5a"
      R"({"Authenticate":{"protocol_version":4,"tenant":"ac\"me","credential":"pa\\ss\t\u0001/)"
      "\xc3\xa9"
      R"("}})"sv)};
  EXPECT_EQ(broker.requests(), frames);
}

struct RefusalCase {
  BrokerErrorCode code;
  const char* name;  // as the broker writes it
};

// Pairs each code with its wire name for both refusal tests. A new code has to be added here by
// hand to be covered.
const RefusalCase kRefusals[] = {
    {BrokerErrorCode::VersionMismatch, "VersionMismatch"},
    {BrokerErrorCode::AuthFailed, "AuthFailed"},
    {BrokerErrorCode::NotAuthenticated, "NotAuthenticated"},
    {BrokerErrorCode::NotAuthorized, "NotAuthorized"},
    {BrokerErrorCode::UnknownDesktop, "UnknownDesktop"},
    {BrokerErrorCode::DesktopOffline, "DesktopOffline"},
    {BrokerErrorCode::HostAtCapacity, "HostAtCapacity"},
    {BrokerErrorCode::CodecUnavailable, "CodecUnavailable"},
    {BrokerErrorCode::EngineUnavailable, "EngineUnavailable"},
    {BrokerErrorCode::NoMediaPath, "NoMediaPath"},
    {BrokerErrorCode::Internal, "Internal"},
};

// The tables run in one process each: the test PKI is made once per process.
TEST_F(BrokerClient, AuthenticateRefusalShowsTheBrokersMessageOnly) {
  // Codes that would suit a session request are tried here too, since the phase, not the code,
  // decides the wording.
  for (const auto& refusal : kRefusals) {
    SCOPED_TRACE(refusal.name);
    FakeBrokerOptions options;
    options.answers = {
        BrokerAnswer::reply(tavren::testing::error_reply(refusal.name, "bad credential"))};
    // A refused Authenticate yields no channel, so each case starts with a new broker.
    FakeBroker broker(options);
    auto channel = connect(broker);
    ASSERT_TRUE(channel);
    ASSERT_THAT(*channel, HasDetail<BrokerRefused>());
    EXPECT_EQ(channel->error().message(), "authentication failed: bad credential");
    // The pointer is used without a check because the HasDetail assertion above ends the test when
    // the detail is absent. The code is missing from the message but must still be found here.
    const auto* refused = channel->error().find<BrokerRefused>();
    EXPECT_EQ(refused->code, refusal.code);
    EXPECT_EQ(refused->message, "bad credential");
    EXPECT_EQ(refused->during, BrokerPhase::Authenticate);
  }
}

TEST_F(BrokerClient, SessionRefusalNamesTheCodeAndKeepsTheChannel) {
  for (const auto& refusal : kRefusals) {
    SCOPED_TRACE(refusal.name);
    FakeBrokerOptions options;
    // Three answers in request order: let the client in, refuse the first session request, grant
    // the second.
    options.answers = {
        BrokerAnswer::reply(tavren::testing::authenticated_reply("c", "t")),
        BrokerAnswer::reply(tavren::testing::error_reply(refusal.name, "try another")),
        BrokerAnswer::reply(tavren::testing::granted_reply(tavren::testing::sample_grant())),
    };
    FakeBroker broker(options);
    auto channel = connect(broker);
    ASSERT_TRUE(channel);
    ASSERT_THAT(*channel, IsOk());
    auto refused_grant = request(channel->value());
    ASSERT_TRUE(refused_grant);
    ASSERT_THAT(*refused_grant, HasDetail<BrokerRefused>());
    EXPECT_EQ(refused_grant->error().message(),
              std::string("session refused (") + refusal.name + "): try another");
    const auto* refused = refused_grant->error().find<BrokerRefused>();
    EXPECT_EQ(refused->code, refusal.code);
    EXPECT_EQ(refused->message, "try another");
    EXPECT_EQ(refused->during, BrokerPhase::Session);

    // A refusal is a complete reply, so the stream still stands at a frame boundary and the same
    // channel can carry another request.
    auto second = request(channel->value());
    ASSERT_TRUE(second);
    EXPECT_THAT(*second, IsOk());
  }
}

struct OddReplyCase {
  const char* name;
  bool during_session;  // else the reply answers Authenticate
  BrokerAnswer answer;
  const char* error;  // a text the failure contains
};

// Covers replies of the wrong kind, broken JSON and oversized frames. The raw answers spell out
// their own length header: 00 10 00 01 is 1048577, one byte more than 1 MiB, and four ff bytes are
// 4294967295, the largest length the header can hold. EmptyReply is a valid frame with no payload,
// so it fails in the JSON parser and not in the framing.
const OddReplyCase kOddReplies[] = {
    {"GrantToAuthenticate", false,
     BrokerAnswer::reply(tavren::testing::granted_reply(tavren::testing::sample_grant())),
     R"(unexpected reply to Authenticate: SessionGranted(SessionGrant { session: SessionId("session-1"))"},
    {"DesktopsToAuthenticate", false, BrokerAnswer::reply(R"({"Desktops":[]})"),
     "unexpected reply to Authenticate: Desktops([])"},
    {"AuthenticatedToRequestSession", true,
     BrokerAnswer::reply(tavren::testing::authenticated_reply("c", "t")),
     R"(expected SessionGranted, got Authenticated { client: ClientId("c"), tenant: TenantId("t") })"},
    {"UnknownVariant", false, BrokerAnswer::reply(R"({"Welcome":{}})"),
     "unknown variant `Welcome`, expected one of `Authenticated`, `Desktops`, `SessionGranted`, "
     "`Error`"},
    {"TornJson", true, BrokerAnswer::reply(R"({"SessionGranted":{"session":"s")"),
     "at line 1 column"},
    {"EmptyReply", false, BrokerAnswer::reply(""), "EOF while parsing a value at line 1 column 0"},
    {"JustOverTheBound", false, BrokerAnswer::raw({0x00, 0x10, 0x00, 0x01, '{'}),
     "frame too large: 1048577 bytes"},
    {"LargestAnnouncement", true, BrokerAnswer::raw({0xff, 0xff, 0xff, 0xff}),
     "frame too large: 4294967295 bytes"},
};

TEST_F(BrokerClient, OddRepliesFailTheExchangeWithTheirText) {
  for (const auto& odd : kOddReplies) {
    SCOPED_TRACE(odd.name);
    FakeBrokerOptions options;
    // An odd reply meant for the session needs a good Authenticate answer before it, or it would
    // meet the wrong request.
    if (odd.during_session) {
      options.answers.push_back(
          BrokerAnswer::reply(tavren::testing::authenticated_reply("c", "t")));
    }
    options.answers.push_back(odd.answer);
    FakeBroker broker(options);
    // A reader that waited for an announced body would never return: the limit catches it.
    auto channel = connect(broker, "acme", "s3cret", 5000ms);
    ASSERT_TRUE(channel);
    if (!odd.during_session) {
      // The connect itself failed, so there is no channel to go on with.
      EXPECT_THAT(*channel, HasError(odd.error));
      continue;
    }
    ASSERT_THAT(*channel, IsOk());
    auto grant = request(channel->value(), "dev-desktop", 5000ms);
    ASSERT_TRUE(grant);
    EXPECT_THAT(*grant, HasError(odd.error));
  }
}

TEST_F(BrokerClient, AGrantInAnUnexpectedReplyKeepsItsTokenOutOfTheError) {
  FakeBrokerOptions options;
  options.answers = {
      BrokerAnswer::reply(tavren::testing::granted_reply(tavren::testing::sample_grant()))};
  FakeBroker broker(options);
  auto channel = connect(broker);
  ASSERT_TRUE(channel);
  // Only a failed Result has an error to read, so this must stop the test before the next check.
  ASSERT_FALSE(channel->ok());
  // The text for an unexpected reply prints the grant's fields, the session id among them, so the
  // media token has to be kept out of that print.
  EXPECT_EQ(channel->error().full().find("media-token"), std::string::npos)
      << channel->error().full();
}

TEST_F(BrokerClient, ABrokerOutsideTheDeploymentIsRefused) {
  FakeBrokerOptions options = FakeBroker::granting();
  options.foreign_certificate = true;
  FakeBroker broker(options);
  auto channel = connect(broker);
  ASSERT_TRUE(channel);
  EXPECT_THAT(*channel, HasError("UnknownIssuer"));
  // The handshake fails before Authenticate is written, so the credential does not reach this
  // broker.
  EXPECT_TRUE(broker.requests().empty());
}

struct ByeCase {
  const char* name;
  BrokerAnswer answer;
};

// The release reads one byte after Bye, and these are the ways that read can end: end of stream,
// reset, lost connection, or data. Each counts as an answer.
const ByeCase kByeAnswers[] = {
    {"EndOfStream", BrokerAnswer::finish()},
    {"StreamReset", BrokerAnswer::reset()},
    {"ConnectionClosed", BrokerAnswer::close_connection()},
    {"AnyBytes", BrokerAnswer::raw({'x'})},
};

TEST_F(BrokerClient, AnyAnswerToByeEndsTheReleaseAtOnce) {
  for (const auto& bye : kByeAnswers) {
    SCOPED_TRACE(bye.name);
    FakeBrokerOptions options = FakeBroker::granting();
    // The last scripted answer is the one that meets Bye; the two before it still grant the
    // session.
    options.answers.back() = bye.answer;
    FakeBroker broker(options);
    auto channel = granted_channel(broker);
    ASSERT_TRUE(channel);
    log::Capture capture;
    // Far beyond how long a loaded machine takes to answer: only the answer ends it.
    auto released = release(*channel, 20s);
    ASSERT_TRUE(released);
    EXPECT_THAT(*released, IsOk());
    // A release that ran out of time also returns success, so the status alone cannot tell the two
    // apart. The missing log line shows that the answer ended it.
    EXPECT_TRUE(
        capture.with_message("could not release the session; it will expire on the grace window")
            .empty());
    // Authenticate, RequestSession and Bye make three; waiting lets the broker record the last one
    // before it is read.
    ASSERT_TRUE(broker.wait_for_requests(3));
    // The length 9 is given, four header bytes and five of JSON, because the text begins with a
    // zero byte.
    EXPECT_EQ(broker.requests().back(), bytes_of(std::string_view("\x00\x00\x00\x05\"Bye\"", 9)));
  }
}

TEST_F(BrokerClient, ASilentBrokerIsLeftWhenTheBoundRunsOut) {
  FakeBrokerOptions options = FakeBroker::granting();
  options.answers.back() = BrokerAnswer::silent();
  FakeBroker broker(options);
  auto channel = granted_channel(broker);
  ASSERT_TRUE(channel);
  log::Capture capture;
  // Must stay well below kReleaseLimit, or the upper check on the time could not show that the
  // given bound was used.
  constexpr auto kBound = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto released = release(*channel, kBound);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(released);
  // Silence is no error to the caller: the Bye was sent, and the session is left to expire.
  EXPECT_THAT(*released, IsOk());
  EXPECT_GE(took, kBound);
  EXPECT_LT(took, kReleaseLimit);
  const auto lines =
      capture.with_message("could not release the session; it will expire on the grace window");
  // Asserted, not just expected, because the lines below index the first entry.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Debug);
  EXPECT_EQ(lines[0].target, log::kBrokerTarget);
  EXPECT_EQ(lines[0].field("error"), "the broker did not answer Bye within 300 ms");
  // The viewer does not linger: the broker hears the connection close.
  EXPECT_TRUE(broker.wait_for_closed_connections(1));
  EXPECT_EQ(broker.requests().size(), 3u);
}

TEST_F(BrokerClient, AByeThatCannotBeSentIsAnError) {
  FakeBroker broker(FakeBroker::granting());
  auto channel = granted_channel(broker);
  ASSERT_TRUE(channel);
  // Closes the connection on the endpoint's strand but leaves the object in the channel. The
  // release then passes its check for a missing connection and fails at sending Bye.
  tavren::testing::run_on(io_, channel->endpoint->strand(),
                          [&] { channel->connection->close(0, ""); });
  const auto start = std::chrono::steady_clock::now();
  auto released = release(*channel, kReleaseLimit);
  ASSERT_TRUE(released);
  // A failed send skips the wait for an answer and moves the deadline into the past, which ends
  // the timer's side too; the send error is what comes back.
  EXPECT_THAT(*released, HasError("connection closed locally"));
  // The failure ends the release; the bound is not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kReleaseLimit);
}

TEST_F(BrokerClient, ADroppedChannelClosesItsConnectionWithoutBye) {
  FakeBroker broker(FakeBroker::granting());
  auto channel = granted_channel(broker);
  ASSERT_TRUE(channel);
  // Destroys the channel without a release, so nothing sends Bye.
  channel.reset();
  // The connection goes on its own strand, once the runtime turns.
  auto turned = run<bool>([]() -> asio::awaitable<bool> {
    // The pause keeps the context turning for 200 ms, time for the close to run and leave; an
    // empty body could end before that.
    asio::steady_timer pause(co_await asio::this_coro::executor, 200ms);
    co_await pause.async_wait(asio::use_awaitable);
    co_return true;
  });
  ASSERT_TRUE(turned);
  EXPECT_TRUE(broker.wait_for_closed_connections(1));
  // Only Authenticate and RequestSession arrived.
  EXPECT_EQ(broker.requests().size(), 2u);
}

}  // namespace
}  // namespace tavren::brokerd
