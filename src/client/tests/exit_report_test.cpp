/*
 * Pins down the exact text of an error report and of a logged command line. The first two tests
 * build an Error with nested contexts and compare both the text printed on stderr and the single
 * log event made from it. The last one checks which arguments are hidden when an invocation is
 * described.
 */
#include "client/exit_report.hpp"

#include <gtest/gtest.h>

#include "client/invocation_line.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

TEST(ErrorReport, MessageThenItsCauses) {
  const Error plain("That is not a Tavren ticket.");
  EXPECT_EQ(format_error_report(plain), "Error: That is not a Tavren ticket.\n");

  // One cause stands alone, indented by four spaces and without a number.
  Error one = Error("No such file or directory (os error 2)").context("read x.tavren");
  EXPECT_EQ(format_error_report(one),
            "Error: read x.tavren\n\nCaused by:\n    No such file or directory (os error 2)\n");

  // Two or more causes are numbered from 0, outermost first. The second line of a cause is
  // indented by seven spaces, so it lines up behind "1: ".
  Error several = Error("line one\nline two").context("middle").context("top");
  EXPECT_EQ(format_error_report(several),
            "Error: top\n\nCaused by:\n    0: middle\n    1: line one\n       line two\n");

  Error wrapped = Error("first\nsecond").context("outer");
  EXPECT_EQ(format_error_report(wrapped), "Error: outer\n\nCaused by:\n    first\n    second\n");
}

TEST(ErrorReport, LoggedWithTheWholeChain) {
  log::Capture capture;
  ::testing::internal::CaptureStderr();
  report_exit_error(Error("cause").context("top"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: top\n\nCaused by:\n    cause\n");
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Error);
  EXPECT_EQ(events[0].message, "tavren-client is exiting on an error: top: cause");
}

TEST(InvocationLine, HidesCredentialsAndTicketData) {
  // The secret is hidden by its place after a known command, so the fifth argument of "frob" stays
  // readable. A link keeps its scheme as typed and loses what follows.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"tc"}, R"(["tc"])"},
      {{"tc", "connect", "127.0.0.1:4433", "acme", "s3cret", "desk"},
       R"(["tc", "connect", "127.0.0.1:4433", "acme", <redacted>, "desk"])"},
      {{"tc", "capture", "b", "t", "s3cret", "d", "o.png"},
       R"(["tc", "capture", "b", "t", <redacted>, "d", "o.png"])"},
      {{"tc", "open", "tavren://connect/eyJtZWRpYV90b2tlbiI6Ij"},
       R"(["tc", "open", "tavren://connect/<redacted>"])"},
      {{"tc", "VESK://eyJ0b2tlbiI6"}, R"(["tc", "VESK://<redacted>"])"},
      {{"tc", "open", "my \"ticket\".tavren"}, R"(["tc", "open", "my \"ticket\".tavren"])"},
      {{"tc", "frob", "a", "b", "not-a-credential"},
       R"(["tc", "frob", "a", "b", "not-a-credential"])"},
  };
  for (const auto& [args, line] : cases)
    EXPECT_EQ(describe_invocation(args), line);
}

}  // namespace
}  // namespace tavren::client
