/*
 * Checks how the log filter and the use of colour are picked from environment variables.
 */
#include "env/log_setup.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace tavren::log {
namespace {

using tavren::testing::ScopedEnv;

TEST(LogSetup, FilterComesFromTheNewNameThenTheOldThenInfo) {
  struct Case {
    const char* tavren;  // nullptr: unset
    const char* vesk;
    Level level;
    const char* target;
    bool enabled;
  } cases[] = {
      {"debug", "error", Level::Debug, "x", true},
      {"not a filter", "debug", Level::Debug, "x", true},  // invalid ones are passed over
      {nullptr, "warn", Level::Info, "x", false},
      {nullptr, "=bad", Level::Info, "x", true},
      {nullptr, nullptr, Level::Info, "x", true},
      {nullptr, nullptr, Level::Debug, "x", false},
  };
  // Each row sets or unsets both variables, so neither the row before nor the shell that runs the
  // tests can decide the result.
  for (const auto& c : cases) {
    ScopedEnv env;
    c.tavren ? env.set("TAVREN_LOG", c.tavren) : env.unset("TAVREN_LOG");
    c.vesk ? env.set("VESK_LOG", c.vesk) : env.unset("VESK_LOG");
    EXPECT_EQ(filter_from_environment().enabled(c.level, c.target), c.enabled)
        << (c.tavren ? c.tavren : "-") << " / " << (c.vesk ? c.vesk : "-");
  }
}

TEST(LogSetup, ColourUnlessNoColorHasAValue) {
  ScopedEnv env;
  env.unset("NO_COLOR");
  EXPECT_TRUE(colour_from_environment());
  // A variable that is set but empty counts as absent here, so colour stays on; it takes a value
  // such as "1" to turn it off.
  env.set("NO_COLOR", "");
  EXPECT_TRUE(colour_from_environment());
  env.set("NO_COLOR", "1");
  EXPECT_FALSE(colour_from_environment());
}

}  // namespace
}  // namespace tavren::log
