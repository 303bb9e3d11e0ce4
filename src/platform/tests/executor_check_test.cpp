/*
 * Checks how running_on and context_stopped answer for executors hidden behind any_io_executor.
 * Handlers posted to a plain io_context executor and to strands record what running_on says from
 * inside, and the test compares the records once the context has run dry. Executors outside the
 * io_context family get a fixed answer that lets callers proceed.
 */
#include "platform/executor_check.hpp"

#include <gtest/gtest.h>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace tavren::platform {
namespace {

// What running_on says from inside a handler of `from`, for each executor asked.
struct Seen {
  bool plain = false;
  bool strand = false;
  bool other_strand = false;
  bool io_strand = false;
};

TEST(ExecutorCheck, EachExecutorKindIsAskedAsWhatItIs) {
  asio::io_context io;
  const asio::any_io_executor plain = io.get_executor();
  const asio::any_io_executor strand = asio::make_strand(plain);
  const asio::any_io_executor other_strand = asio::make_strand(plain);
  // Made from the context itself, this strand wraps a different executor type than the two above,
  // which wrap any_io_executor; the check has to recognise both.
  const asio::any_io_executor io_strand = asio::make_strand(io);
  // No handler is running yet, so even the plain executor answers no.
  EXPECT_FALSE(running_on(plain));
  EXPECT_FALSE(running_on(strand));
  EXPECT_FALSE(running_on(io_strand));

  const auto look = [&](Seen& seen) {
    seen = {running_on(plain), running_on(strand), running_on(other_strand), running_on(io_strand)};
  };
  Seen in_plain, in_strand, in_io_strand;
  // Posting only queues the handlers. They run inside io.run(), on this thread, so the records are
  // complete when it returns.
  asio::post(plain, [&] { look(in_plain); });
  asio::post(strand, [&] { look(in_strand); });
  asio::post(io_strand, [&] { look(in_io_strand); });
  io.run();

  EXPECT_TRUE(in_plain.plain);
  EXPECT_FALSE(in_plain.strand);
  // A strand's handler also runs on the context beneath it, but being on the context does not put
  // one on the strand.
  EXPECT_TRUE(in_strand.plain);
  EXPECT_TRUE(in_strand.strand);
  EXPECT_FALSE(in_strand.other_strand);
  EXPECT_FALSE(in_strand.io_strand);
  EXPECT_TRUE(in_io_strand.io_strand);
  EXPECT_FALSE(in_io_strand.strand);
}

TEST(ExecutorCheck, ExecutorsOfOtherKindsPass) {
  asio::thread_pool pool(1);
  // Asked from outside the pool and still true: for this kind the answer is a pass, not a finding.
  EXPECT_TRUE(running_on(pool.get_executor()));
  EXPECT_FALSE(context_stopped(pool.get_executor()));
  pool.join();
}

TEST(ExecutorCheck, AStoppedContextIsSeenThroughItsStrands) {
  asio::io_context io;
  const asio::any_io_executor strand = asio::make_strand(asio::any_io_executor(io.get_executor()));
  EXPECT_FALSE(context_stopped(strand));
  asio::post(strand, [] {});
  // run() leaves the context stopped once it runs out of work, and it stays so until restart().
  io.run();
  EXPECT_TRUE(context_stopped(strand));
  EXPECT_TRUE(context_stopped(asio::make_strand(io)));
  io.restart();
  EXPECT_FALSE(context_stopped(io.get_executor()));
}

}  // namespace
}  // namespace tavren::platform
