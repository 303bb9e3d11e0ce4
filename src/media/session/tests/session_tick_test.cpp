#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "media/session/session_tick.hpp"
#include "platform/cross_thread_signal.hpp"

namespace tavren::media {
namespace {

using namespace std::chrono_literals;

// The session ends on its strand while a beat that just came due waits behind it there:
// the cancel finds no wait to cancel, yet that beat must not keep the runtime busy.
TEST(SessionTick, ABeatQueuedBehindTheSessionsEndDoesNotArmAgain) {
  asio::io_context io(2);
  auto work = asio::make_work_guard(io);
  auto strand = asio::make_strand(io.get_executor());
  auto wake = std::make_shared<platform::CrossThreadSignal>(strand);
  auto tick = std::make_unique<SessionTick>(strand, wake, 1ms);
  // Comes due after the beat, so when it runs the beat's handler is queued on the strand.
  asio::steady_timer after_the_beat(io);
  std::promise<void> beat_queued;

  asio::post(strand, [&] {
    tick->start();
    after_the_beat.expires_after(20ms);
    after_the_beat.async_wait([&beat_queued](std::error_code) { beat_queued.set_value(); });
    beat_queued.get_future().wait();  // holds the strand, as a session's last turn does
    tick.reset();
  });
  auto first = std::async(std::launch::async, [&io] { io.run(); });
  auto second = std::async(std::launch::async, [&io] { io.run(); });
  work.reset();

  const bool ran_out = first.wait_for(20s) == std::future_status::ready &&
                       second.wait_for(20s) == std::future_status::ready;
  if (!ran_out) io.stop();
  first.wait();
  second.wait();
  EXPECT_TRUE(ran_out) << "the beat kept arming itself after its tick was gone";
}

}  // namespace
}  // namespace tavren::media
