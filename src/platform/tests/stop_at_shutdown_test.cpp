/*
 * Checks that a callback tied to an io_context runs when the context is destroyed. The inner
 * blocks set that moment: leaving one destroys the context, while the optional objects outside
 * live on. A callback can be withdrawn beforehand, and one registered during the shutdown itself
 * is never run.
 */
#include "platform/stop_at_shutdown.hpp"

#include <optional>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

namespace tavren::platform {
namespace {

TEST(StopAtShutdown, RunsAsTheRuntimeGoesUnlessForgottenAndMayOutliveIt) {
  int kept_ran = 0;
  int forgotten_ran = 0;
  std::optional<StopAtShutdown> kept;
  {
    asio::io_context io;
    kept.emplace(asio::make_strand(io.get_executor()), [&] { ++kept_ran; });
    // Declared after io, so it is destroyed before it; forget() has already withdrawn its callback
    // by then.
    StopAtShutdown forgotten(io.get_executor(), [&] { ++forgotten_ran; });
    forgotten.forget();
    EXPECT_EQ(kept_ran, 0);
  }
  EXPECT_EQ(kept_ran, 1);
  EXPECT_EQ(forgotten_ran, 0);
  // Destroys the registration after its context has gone, and the callback must not run again
  // through it.
  kept.reset();
}

// A stop that registers another as the runtime shuts down: the late one is not kept.
TEST(StopAtShutdown, AStopRegisteredDuringTheShutdownIsNotKept) {
  int late_ran = 0;
  std::optional<StopAtShutdown> first;
  std::optional<StopAtShutdown> late;
  {
    asio::io_context io;
    first.emplace(io.get_executor(), [&] { late.emplace(io.get_executor(), [&] { ++late_ran; }); });
  }
  // Shows that the first stop did run and made the second, so the zero below is not for want of a
  // registration.
  EXPECT_TRUE(late.has_value());
  EXPECT_EQ(late_ran, 0);
}

}  // namespace
}  // namespace tavren::platform
