#include <future>

#include <gtest/gtest.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "quic/stream_frames.hpp"
#include "quic/tests/loopback_fixture.hpp"

namespace tavren::quic::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs the client's io until `done` is ready, for at most ten seconds.
template <typename T>
bool wait_on_client(PeerSession& session, std::future<T>& done) {
  auto ready = session.run<bool>([&]() -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (int i = 0; i < 1000; ++i) {
      if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) co_return true;
      timer.expires_after(std::chrono::milliseconds(10));
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return false;
  });
  return ready && *ready;
}

TEST(StreamRelease, DroppingAnUnreadStreamStopsThePeersSending) {
  std::promise<std::string> outcome;
  QuicPeerOptions options = peer_options("localhost");
  options.on_stream = [&](Stream stream) -> asio::awaitable<void> {
    // Far more than the flow-control windows let through unread.
    const Bytes chunk(64 * 1024, 7);
    for (int i = 0; i < 1024; ++i) {
      if (auto status = co_await stream.write_all(chunk); !status) {
        outcome.set_value(status.error().message());
        co_return;
      }
    }
    outcome.set_value("wrote everything");
  };
  PeerSession session(options);
  ASSERT_TRUE(session.connection);
  auto read = session.run<Result<Bytes>>([&]() -> asio::awaitable<Result<Bytes>> {
    auto stream = session.connection->open_bidi_stream();
    if (!stream) co_return stream.error();
    const Bytes hello{1};
    TAVREN_CO_RETURN_IF_ERROR(co_await stream->write_all(hello));
    co_return co_await stream->read_exact(10);
  });
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->ok()) << read->error().full();
  auto told = outcome.get_future();
  ASSERT_TRUE(wait_on_client(session, told));
  EXPECT_EQ(told.get(), "stream stopped by peer");
}

TEST(StreamPriority, TheHigherPriorityStreamIsSentFirst) {
  // More than the first congestion window, so the ordinary stream is still sending when
  // the urgent one comes.
  constexpr size_t kSize = 1 << 20;
  PeerSession session(peer_options("localhost"));
  ASSERT_TRUE(session.connection);
  std::vector<int64_t> handed_over;
  auto written = session.run<Status>([&]() -> asio::awaitable<Status> {
    using namespace asio::experimental::awaitable_operators;
    auto ordinary = session.connection->open_bidi_stream();
    auto urgent = session.connection->open_bidi_stream();
    if (!ordinary || !urgent) co_return Error("no streams");
    urgent->set_priority(1);
    const Bytes bulk(kSize, 3);
    auto write = [&](Stream& stream) -> asio::awaitable<Status> {
      auto status = co_await stream.write_all(bulk);
      handed_over.push_back(stream.id());
      co_return status;
    };
    auto [first, second] = co_await (write(*ordinary) && write(*urgent));
    if (!first) co_return first;
    if (!second) co_return second;
    EXPECT_EQ(handed_over, (std::vector<int64_t>{urgent->id(), ordinary->id()}));
    co_return Status{};
  });
  ASSERT_TRUE(written);
  ASSERT_TRUE(written->ok()) << written->error().full();
}

}  // namespace
}  // namespace tavren::quic::testing
