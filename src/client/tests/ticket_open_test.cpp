#include "client/ticket_open.hpp"

#include <gtest/gtest.h>

#include "env/log.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "test_tickets.hpp"

namespace tavren::client {
namespace {

using tavren::testing::HasError;

class TicketOpenTest : public ::testing::Test {
 protected:
  TicketOpenTest() {
    // Only the test root is trusted, so a ticket's signer decides whether it is accepted.
    env_.set("TAVREN_TLS_ROOTS", dir_.write("ca.pem", testing::trust_list_with("root")).string());
  }

  // The runner stands in for the session runner and remembers what it was given.
  Status open(const std::string& argument, uint64_t now_ms) {
    clock_.set_wall(std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)));
    return open_ticket_or_link(
        argument,
        [this](SessionLaunch launch, std::optional<std::string> desktop_name, uint32_t width,
               uint32_t height) {
          launch_ = std::move(launch);
          desktop_name_ = std::move(desktop_name);
          size_ = {width, height};
          return Status(Error("the window closed on an error"));
        },
        clock_);
  }

  tavren::testing::TempDir dir_;
  tavren::testing::ScopedEnv env_;
  log::Capture capture_;
  platform::ManualClock clock_;
  std::optional<SessionLaunch> launch_;
  std::optional<std::string> desktop_name_;
  std::pair<uint32_t, uint32_t> size_;
};

TEST_F(TicketOpenTest, VerifiedTicketBecomesATicketLaunch) {
  const std::string link =
      testing::ticket_link("signer", testing::descriptor_json(5000, std::string("Studio")));
  EXPECT_THAT(open(link, 5000), HasError("the window closed on an error"));
  ASSERT_TRUE(launch_.has_value());
  const auto* ticket = std::get_if<TicketLaunch>(&launch_->value);
  ASSERT_NE(ticket, nullptr);
  EXPECT_EQ(ticket->grant.session.value, "s-1");
  EXPECT_EQ(ticket->grant.expires_at_unix_ms, 5000u);
  EXPECT_EQ(desktop_name_, "Studio");
  // The ticket carries no size; this one is supplied by the code that opens it.
  EXPECT_EQ(size_, (std::pair<uint32_t, uint32_t>{1280, 720}));

  const auto parsed = capture_.with_message("parsed descriptor");
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].field("now_unix_ms"), "5000");
  EXPECT_EQ(parsed[0].field("already_expired"), "false");  // equal is not yet past
  const auto returned = capture_.with_message("run_session_from_ticket returned");
  ASSERT_EQ(returned.size(), 1u);
  EXPECT_EQ(returned[0].field("result"), "Err(\"the window closed on an error\")");
}

TEST_F(TicketOpenTest, ExpiredTicketStillRuns) {
  EXPECT_FALSE(open(testing::ticket_link("signer", testing::descriptor_json(5000)), 5001).ok());
  ASSERT_TRUE(launch_.has_value());
  EXPECT_EQ(desktop_name_, std::nullopt);
  EXPECT_EQ(capture_.with_message("parsed descriptor").at(0).field("already_expired"), "true");
}

TEST_F(TicketOpenTest, RefusedTicketNeverReachesTheRunner) {
  // The expiry equals the current time, so the ticket has not expired and the signer is the sole
  // reason for the refusal. It must come before the descriptor is logged as parsed.
  const std::string foreign = testing::ticket_link("foreign-signer", testing::descriptor_json(1));
  EXPECT_THAT(open(foreign, 1), HasError("That ticket was not signed by a deployment"));
  EXPECT_FALSE(launch_.has_value());
  EXPECT_TRUE(capture_.with_message("parsed descriptor").empty());
}

}  // namespace
}  // namespace tavren::client
