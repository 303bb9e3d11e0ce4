// The real launcher's one-field dialogs take the keyboard as they open: what is typed at
// once, with no click, lands in the field, and Enter acts on it.

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "desktop/window/tests/pages_window_fixture.hpp"
#include "desktop/window/tests/ticket_fixtures.hpp"

namespace tavren::desktop {
namespace {

using tavren::testing::read_whole_file;
using tavren::testing::wait_until;

class DialogsWindowTest : public PagesWindowTest {
 protected:
  void SetUp() override {
    PagesWindowTest::SetUp();
    // The sign-in's page goes to a stand-in for xdg-open, which only notes it.
    std::filesystem::create_directories(dir_ / "path");
    const auto opener = dir_.write(
        "path/xdg-open", fmt::format("#!/bin/sh\necho \"$1\" >> '{}'\n", opened_.string()));
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    env_.set("PATH", (dir_ / "path").string() + ":" + std::getenv("PATH"));
  }

  std::filesystem::path opened_ = dir_ / "opened.txt";
};

TEST_F(DialogsWindowTest, TypingGoesToTheFieldOfADialogAsItOpens) {
  start_launcher();
  // "Connect to a server..." is the page's first stop.
  keys({"Tab", "space"});
  settled("connect-dialog-open");
  type("127.0.0.1:9");
  look("connect-dialog-typed");
  keys({"Return"});
  EXPECT_TRUE(logged("sign-in: opening the browser portal=https://127.0.0.1:9")) << log();
  EXPECT_TRUE(wait_until([&] { return contains(read_whole_file(opened_), "https://127.0.0.1:9/"); },
                         kLimit))
      << read_whole_file(opened_);
  stop_launcher();

  // "From a ticket or link..." in the menu of New connection's arrow, the filter's second
  // stop.
  const auto ticket = dir_.write(
      "desk.tavren", tavren::testing::envelope_json(tavren::testing::descriptor_json(
                         "host-7", "Design desk",
                         std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count()) +
                             600'000)));
  start_launcher();
  keys({"slash", "Tab", "Tab", "space"});
  settled("add-connection-menu");
  keys({"Down", "space"});
  settled("ticket-dialog-open");
  type(ticket.string());
  look("ticket-dialog-typed");
  keys({"Return"});
  EXPECT_TRUE(wait_until(
      [&] {
        return contains(read_whole_file(dir_ / "viewer-args.txt"),
                        "open\n" + ticket.string() + "\n");
      },
      kLimit))
      << log() << shoot("ticket-not-opened");
}

}  // namespace
}  // namespace tavren::desktop
