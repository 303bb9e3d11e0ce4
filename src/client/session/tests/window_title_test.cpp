/*
 * Checks the two steps behind the title bar: title_name picks which desktop name to use, and
 * window_title trims it, blanks its control characters and puts it after the product name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/session/window_title.hpp"

namespace tavren::client {
namespace {

TEST(WindowTitle, NamesTheTrimmedDesktopAfterTheSeparator) {
  struct Case {
    std::optional<std::string> name;
    std::string title;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x1fc"
  // would be read as one character, not as \x1f and a "c".
  const std::vector<Case> cases{
      {std::nullopt, "Tavren"},
      {"", "Tavren"},
      {" \t\u3000 ", "Tavren"},  // blank in any script
      {"Lab 4", "Tavren \u2014 Lab 4"},
      {"  Lab 4 \n", "Tavren \u2014 Lab 4"},
      {"a\tb\x1f"
       "c\x7f"
       "d",
       "Tavren \u2014 a b c d"},
      {"x\u0085y\u009fz\u00a0w", "Tavren \u2014 x y z\u00a0w"},  // C1 controls, not NBSP
      {"Büro \u2014 3", "Tavren \u2014 Büro \u2014 3"},
      {"\x01"
       "desk",
       "Tavren \u2014  desk"},  // a control is no white space: it stays, blank
  };
  for (const Case& c : cases) {
    const auto name = c.name ? std::optional<std::string_view>(*c.name) : std::nullopt;
    EXPECT_EQ(window_title(name), c.title) << (c.name ? *c.name : "(none)");
  }
}

// The chosen name comes back untrimmed, " Lab " with its blanks, as trimming is left to
// window_title. An empty requested desktop ends in the bare product name.
TEST(WindowTitle, ABlankTicketNameGivesWayToTheLaunchsDesktop) {
  protocol::SessionGrant grant;
  grant.desktop = protocol::DesktopId("grant-desk");
  const SessionLaunch ticket{TicketLaunch{grant}};
  EXPECT_EQ(title_name(ticket, "  "), "grant-desk");
  EXPECT_EQ(title_name(ticket, std::nullopt), "grant-desk");
  EXPECT_EQ(title_name(ticket, " Lab "), " Lab ");

  const SessionLaunch broker{BrokerLaunch{{}, "t", "c", "requested"}};
  EXPECT_EQ(title_name(broker, std::nullopt), "requested");
  const SessionLaunch unnamed{BrokerLaunch{{}, "t", "c", ""}};
  EXPECT_EQ(window_title(title_name(unnamed, std::nullopt)), "Tavren");
}

}  // namespace
}  // namespace tavren::client
