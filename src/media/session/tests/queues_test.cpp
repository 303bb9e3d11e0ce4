/*
 * Drives a message channel and a packet queue that sit between asio coroutines and a plain thread,
 * and checks how each behaves when full. Coroutines send and suspend while there is no room, and
 * the test thread takes the reader's part: each item it receives lets a waiting sender go on.
 * Every test then ends the exchange from one side, by letting the last sender go or by closing the
 * receiver, and checks what the other side sees. Tests that need real concurrency use the
 * two-thread runtime, while the exact counting tests avoid racing threads.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "media/session/decode_queue.hpp"
#include "media/session/host_message_channel.hpp"
#include "media/session/host_message_footprint.hpp"
#include "support/deadline.hpp"
#include "support/wait_until.hpp"

namespace tavren::media {
namespace {

using namespace std::chrono_literals;

// Sets nothing but the timestamp, so the messages differ in pts alone and the footprint of
// video(0) can stand for any of them.
protocol::MediaHostToClient video(uint64_t pts) {
  protocol::EncodedPacket packet;
  packet.pts_ms = pts;
  return {protocol::MediaHostToClient::Packet{packet}};
}

// std::get throws if the message holds another alternative, so a wrong message fails the test
// instead of yielding a number.
uint64_t pts_of(const protocol::MediaHostToClient& message) {
  return std::get<protocol::MediaHostToClient::Packet>(message.message).packet.pts_ms;
}

// A network runtime of two threads, as the viewer runs it.
struct Runtime {
  asio::io_context io;
  // Keeps run() from returning while there is nothing to do. It is declared before the threads so
  // that it exists when they start.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  Runtime() {
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([this] { io.run(); });
  }
  ~Runtime() {
    work.reset();
    // Resetting the guard is not enough when a coroutine is still suspended; stop() makes run()
    // return anyway, so the joins below can finish.
    io.stop();
    for (auto& thread : threads)
      thread.join();
  }
  // Once this returns, what ran on `strand` before has run or is waiting.
  static void pass(const asio::strand<asio::io_context::executor_type>& strand) {
    // The strand runs its handlers in posting order, so this one completes after those already
    // queued. Calling it from a handler on the same strand would deadlock, as get() would block
    // the handler it waits for.
    asio::post(strand, asio::use_future).get();
  }
};

TEST(HostMessageChannel, AFloodWaitsForRoomAndLosesNothing) {
  Runtime runtime;
  constexpr size_t kFrame = 1000;
  const size_t kCost = queued_footprint(video(0), kFrame);
  // Room for exactly four messages, which makes kCapacity / kCost equal 4 in the checks below.
  const size_t kCapacity = 4 * kCost;
  auto channel = HostMessageChannel::make(runtime.io.get_executor(), kCapacity);
  std::atomic<uint64_t> sent{0};
  // The coroutine owns the sender by value. When the loop ends the sender goes with it, and that
  // is what lets the channel close and the receiving loop stop.
  auto flood = [&](HostMessageChannel::Sender sender) -> asio::awaitable<void> {
    for (uint64_t pts = 0; pts < 200; ++pts) {
      auto message = video(pts);
      auto queued = sender.send(std::move(message), kFrame);
      if (!co_await std::move(queued)) co_return;
      // Counted after the await, so a message still waiting for room is not included.
      sent.fetch_add(1);
    }
  };
  const auto strand = asio::make_strand(runtime.io);
  asio::co_spawn(strand, flood(channel->sender()), asio::detached);

  // The reader fills the channel and must wait.
  ASSERT_TRUE(tavren::testing::wait_until([&] { return sent.load() >= kCapacity / kCost; }, 30s));
  // The count reaches 4 while the coroutine may still be on its way to the fifth send. Passing
  // through its strand lets it get there, so the next check would catch a fifth message let in too
  // early.
  Runtime::pass(strand);
  EXPECT_EQ(sent.load(), kCapacity / kCost);
  EXPECT_LE(channel->held_bytes(), kCapacity);

  std::vector<uint64_t> received;
  const tavren::testing::Deadline deadline(30s);
  // closed() must not turn true while messages are still queued, or the loop would stop short of
  // 200. The deadline ends the loop if the channel never closes.
  while (!channel->closed() && !deadline.passed()) {
    if (auto message = channel->try_receive()) {
      received.push_back(pts_of(*message));
      std::this_thread::sleep_for(100us);  // a loop slower than the flood, on purpose
    } else {
      std::this_thread::yield();
    }
  }
  ASSERT_EQ(received.size(), 200U);
  for (uint64_t i = 0; i < received.size(); ++i)
    EXPECT_EQ(received[i], i);
  // held_bytes() above looked at one moment; the peak covers the whole run, including the refills
  // during draining.
  EXPECT_LE(channel->peak_bytes(), kCapacity);
}

// A queued message costs at least what it holds: its slot, and its heap or its frame.
TEST(HostMessageChannel, AMessageCostsWhatItHoldsInMemory) {
  using M = protocol::MediaHostToClient;
  M::Accepted many_screens;
  many_screens.monitors.resize(1000);
  protocol::EncodedPacket big;
  big.data = std::vector<uint8_t>(1 << 20);
  // The cases separate the two sources of cost: a packet with no data of its own is charged for
  // its 70,000-byte frame, and one with no frame for its 1 MiB of heap. The acceptance shows that
  // a 22,000-byte frame does not cap the cost, since the 1000 decoded monitors count as well.
  const struct {
    const char* name;
    M message;
    size_t frame_bytes;
    size_t at_least;
  } cases[] = {
      {"a five-byte message", {M::CursorEmbedded{true}}, 5, sizeof(M)},
      {"a display change", {M::HostDisplayChanged{0, 1, 1}}, 14, sizeof(M)},
      {"a video packet in its frame", video(1), 70'000, sizeof(M) + 70'000},
      {"a video packet of its own", {M::Packet{big}}, 0, sizeof(M) + (1 << 20)},
      {"a cursor shape",
       {M::CursorShape{1, 128, 128, 0, 0, std::vector<uint8_t>(65536)}},
       65560,
       sizeof(M) + 65536},
      {"an acceptance", {many_screens}, 22'000, sizeof(M) + 1000 * sizeof(protocol::MonitorInfo)},
  };
  for (const auto& c : cases)
    EXPECT_GE(queued_footprint(c.message, c.frame_bytes), c.at_least) << c.name;
}

// However small the messages, the readers wait once the channel holds its number of them.
TEST(HostMessageChannel, SmallMessagesAreBoundedInNumber) {
  asio::io_context io;  // run by hand: each poll goes as far as the reader can
  // The byte limit of 1 GiB is far out of reach, so only the limit of 8 messages can stop the
  // flood.
  auto channel = HostMessageChannel::make(io.get_executor(), size_t{1} << 30, 8);
  uint64_t sent = 0;
  auto flood = [&](HostMessageChannel::Sender sender) -> asio::awaitable<void> {
    for (;;) {
      auto queued = sender.send({protocol::MediaHostToClient::CursorEmbedded{true}}, 5);
      // The loop has no other exit: it ends when a send reports that the receiver has closed.
      if (!co_await std::move(queued)) co_return;
      ++sent;
    }
  };
  asio::co_spawn(io, flood(channel->sender()), asio::detached);
  io.poll();
  EXPECT_EQ(sent, 8u);
  EXPECT_EQ(channel->waiting(), 8u);
  (void)channel->try_receive();
  io.poll();
  // One receive frees one slot, so the ninth send completes and the tenth waits.
  EXPECT_EQ(sent, 9u);
  channel->close_receiver();
  io.poll();
  // Closing wakes the tenth send with false, and the coroutine returns before counting it.
  EXPECT_EQ(sent, 9u);
}

// Datagrams cannot wait: past the bound they still queue, up to twice it, then they drop.
TEST(HostMessageChannel, DatagramsGoPastTheBoundUpToTwiceItThenDrop) {
  asio::io_context io;
  auto channel = HostMessageChannel::make(io.get_executor(), size_t{1} << 30, 4);
  auto sender = channel->sender();
  // With a bound of 4, pts 0 to 7 are queued and 8 and 9 are dropped. push() returns true for all
  // ten, so its result does not tell whether a message was queued; dropped() does.
  for (uint64_t pts = 0; pts < 10; ++pts)
    EXPECT_TRUE(sender.push(video(pts), 16));
  EXPECT_EQ(channel->waiting(), 8u);
  EXPECT_EQ(channel->dropped(), 2u);
  // The oldest messages survive, in order; a drop hits the newcomer and evicts nothing.
  for (uint64_t pts = 0; pts < 8; ++pts)
    EXPECT_EQ(pts_of(*channel->try_receive()), pts);
}

// A message of 100 bytes can never fit in a bound of 10. Unless an empty channel let it through,
// its sender would wait forever.
TEST(HostMessageChannel, AMessageLargerThanTheBoundPassesAlone) {
  Runtime runtime;
  auto channel = HostMessageChannel::make(runtime.io.get_executor(), 10);
  auto send = [&](HostMessageChannel::Sender sender) -> asio::awaitable<bool> {
    auto message = video(1);
    auto queued = sender.send(std::move(message), 100);
    co_return co_await std::move(queued);
  };
  EXPECT_TRUE(asio::co_spawn(runtime.io, send(channel->sender()), asio::use_future).get());
  EXPECT_TRUE(channel->try_receive().has_value());
  // The sender ended with its coroutine and the one message is taken, so nothing more can arrive.
  EXPECT_TRUE(channel->closed());
}

TEST(HostMessageChannel, AWaitingSenderStopsWhenTheLoopGoes) {
  Runtime runtime;
  auto channel = HostMessageChannel::make(runtime.io.get_executor(), 10);
  auto send_two = [&](HostMessageChannel::Sender sender) -> asio::awaitable<bool> {
    auto first = video(1);
    // Already at the bound of 10 by its frame alone, this message enters because the channel is
    // empty, and leaves no room for the second.
    auto queued_first = sender.send(std::move(first), 10);
    (void)co_await std::move(queued_first);
    auto second = video(2);
    auto queued_second = sender.send(std::move(second), 10);
    co_return co_await std::move(queued_second);
  };
  auto result = asio::co_spawn(runtime.io, send_two(channel->sender()), asio::use_future);
  EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
  // Nobody receives in this test, so closing is the only thing that can end the second send. It
  // has to come before get(), which would otherwise block.
  channel->close_receiver();
  EXPECT_FALSE(result.get());
}

TEST(HostMessageChannel, AWeakSenderDoesNotKeepTheChannelOpen) {
  Runtime runtime;
  auto channel = HostMessageChannel::make(runtime.io.get_executor(), 10);
  // The strong sender lives only inside this lambda: lock() succeeds there, and after the return
  // just the weak one is left.
  auto weak = [&] {
    auto sender = channel->sender();
    auto weak_sender = sender.weak();
    EXPECT_TRUE(weak_sender.lock().has_value());
    return weak_sender;
  }();
  EXPECT_TRUE(channel->closed());
  EXPECT_FALSE(weak.lock().has_value());
}

TEST(DecodeQueue, FullQueueWaitsForRoomOrGivesUpAfterTheLimit) {
  Runtime runtime;
  DecodeQueue queue(runtime.io.get_executor());
  // Three packets fill the queue, so the sends below start with no room.
  for (int i = 0; i < 3; ++i) {
    protocol::EncodedPacket packet;
    EXPECT_EQ(queue.try_send(packet), QueueSend::Taken);
  }
  auto send = [&](std::chrono::milliseconds limit) -> asio::awaitable<QueueSend> {
    protocol::EncodedPacket packet;
    co_return co_await queue.send_within(packet, limit);
  };
  // Nothing frees room: the packet stays out after the limit.
  const tavren::testing::Stopwatch started;
  EXPECT_EQ(asio::co_spawn(runtime.io, send(100ms), asio::use_future).get(), QueueSend::Full);
  // Only the lower bound is checked, as a loaded machine may take any time longer.
  EXPECT_GE(started.elapsed(), 100ms);

  // Room once the sender waits: taken well within the limit.
  const auto strand = asio::make_strand(runtime.io);
  // A limit far beyond any wake-up's delay, so only a missed wake-up runs it out.
  auto waiting = asio::co_spawn(strand, send(20s), asio::use_future);
  // Makes sure the send has started and is waiting before room is made; otherwise it could find
  // the free slot at once and the wake-up would go untested.
  Runtime::pass(strand);
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
  EXPECT_TRUE(queue.receive().has_value());
  // This wait outlasts the sender's own 20s limit, so a missed wake-up shows as Full in the next
  // check rather than as a hang.
  EXPECT_EQ(waiting.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), QueueSend::Taken);

  // The waiting packet took the freed slot, so the queue is full again. A send must now report
  // Closed, not Full.
  queue.close_receiver();
  EXPECT_EQ(asio::co_spawn(runtime.io, send(2000ms), asio::use_future).get(), QueueSend::Closed);
}

TEST(DecodeQueue, TheThreadDrainsWhatIsQueuedAfterTheSenderCloses) {
  Runtime runtime;
  DecodeQueue queue(runtime.io.get_executor());
  for (int i = 0; i < 2; ++i) {
    protocol::EncodedPacket packet;
    packet.pts_ms = i;
    queue.try_send(packet);
  }
  // Closing first lets the third receive end without a value, after both queued packets have come
  // out in order.
  queue.close_sender();
  EXPECT_EQ(queue.receive()->pts_ms, 0U);
  EXPECT_EQ(queue.receive()->pts_ms, 1U);
  EXPECT_FALSE(queue.receive().has_value());
}

}  // namespace
}  // namespace tavren::media
