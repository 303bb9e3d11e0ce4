#include <atomic>
#include <future>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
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

// A guard against a hang only: a loaded machine under a sanitizer takes its time over a
// couple of megabytes, and a background stream's 32 KiB in flight a round trip go slowly when
// the round trips stretch (more than 60 s under ThreadSanitizer, five times over the cores).
constexpr std::chrono::milliseconds kHangGuard{180000};

// A peer that reads every stream to its end and sends nothing back: the test's bytes go
// one way only.
QuicPeerOptions discarding_peer_options() {
  QuicPeerOptions options = peer_options("localhost");
  options.on_stream = [](Stream stream) -> asio::awaitable<void> {
    while ((co_await stream.read_exact(1024)).ok()) {
    }
  };
  return options;
}

TEST(StreamPriority, TheHigherPriorityStreamIsSentFirst) {
  // More than the first congestion window, so the ordinary stream is still sending when
  // the urgent one comes.
  constexpr size_t kSize = 1 << 20;
  PeerSession session(discarding_peer_options());
  ASSERT_TRUE(session.connection);
  std::vector<int64_t> handed_over;
  auto written = session.run<Status>(
      [&]() -> asio::awaitable<Status> {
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
      },
      kHangGuard);
  ASSERT_TRUE(written);
  ASSERT_TRUE(written->ok()) << written->error().full();
}

// How much of a bulk stream of `priority` the peer reads after an urgent byte was written
// and before it reads that byte: the bulk that was in flight ahead of the byte.
std::optional<uint64_t> bulk_ahead_of_an_urgent_byte(int32_t priority) {
  struct Seen {
    std::atomic<uint64_t> bulk{0};
    std::atomic<uint64_t> at_urgent{0};
    std::atomic<bool> urgent{false};
  };
  auto seen = std::make_shared<Seen>();
  QuicPeerOptions options = peer_options("localhost");
  options.on_stream = [seen](Stream stream) -> asio::awaitable<void> {
    auto first = co_await stream.read_exact(1);
    if (!first.ok()) co_return;
    if ((*first)[0] == 1) {
      seen->at_urgent = seen->bulk.load();
      seen->urgent = true;
      co_return;
    }
    for (;;) {
      if (!(co_await stream.read_exact(1024)).ok()) co_return;
      seen->bulk += 1024;
    }
  };
  PeerSession session(options);
  if (!session.connection) return std::nullopt;
  return session.run<uint64_t>(
      [&]() -> asio::awaitable<uint64_t> {
        auto bulk = session.connection->open_bidi_stream();
        auto urgent = session.connection->open_bidi_stream();
        if (!bulk || !urgent) co_return UINT64_MAX;
        bulk->set_priority(priority);
        urgent->set_priority(10);
        auto executor = co_await asio::this_coro::executor;
        const auto bytes = std::make_shared<Bytes>(8 << 20, 0);
        asio::co_spawn(
            executor,
            [stream = *bulk, bytes]() mutable -> asio::awaitable<void> {
              (void)co_await stream.write_all(*bytes);
            },
            asio::detached);
        // Once a megabyte went through, the congestion window has grown well past the bound.
        asio::steady_timer timer(executor);
        while (seen->bulk < (1 << 20)) {
          timer.expires_after(std::chrono::milliseconds(1));
          co_await timer.async_wait(asio::use_awaitable);
        }
        const uint64_t before = seen->bulk;
        const Bytes marker{1};
        (void)co_await urgent->write_all(marker);
        while (!seen->urgent) {
          timer.expires_after(std::chrono::milliseconds(1));
          co_await timer.async_wait(asio::use_awaitable);
        }
        (void)bulk->reset(0);
        co_return seen->at_urgent - before;
      },
      kHangGuard);
}

TEST(StreamPriority, AnUrgentWriteFindsLittleOfABackgroundStreamAheadOfIt) {
  // A stream of the default priority has a congestion window ahead (some 150 KiB here); a
  // background one keeps 32 KiB in flight, and the peer reads a few packets late.
  const auto ahead = bulk_ahead_of_an_urgent_byte(-1);
  ASSERT_TRUE(ahead);
  EXPECT_LT(*ahead, 64u * 1024);
}

}  // namespace
}  // namespace tavren::quic::testing
