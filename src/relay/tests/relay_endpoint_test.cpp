/*
 * Tests how endpoint text becomes a relay address and server name. TableLookup replaces the
 * resolver with a settable answer and records each question, so a test can also prove that no
 * lookup took place. The resolve helper runs the coroutine to its end on a context of its own, and
 * the last test uses the system resolver instead.
 */
#include "relay/relay_endpoint.hpp"

#include <gtest/gtest.h>

#include "relay/relay_errors.hpp"
#include "support/coroutine_runner.hpp"
#include "support/result_matchers.hpp"
#include "support/socket_address_text.hpp"

namespace tavren::relay {
namespace {

using protocol::AddressFamily;
using protocol::SocketAddress;
using tavren::testing::HasDetail;
using tavren::testing::HasError;
using tavren::testing::IsOk;

using tavren::testing::address;

// A resolver that answers from a table and remembers what it was asked.
struct TableLookup {
  // An empty list unless a test sets it; assigning an Error makes the lookup fail.
  Result<std::vector<SocketAddress>> answer = std::vector<SocketAddress>{};
  std::vector<std::string> asked;

  NameLookup lookup() {
    // The lambda holds a pointer to this table, so the table must outlive the returned lookup.
    return [this](const std::string& host,
                  const std::string& port) -> asio::awaitable<Result<std::vector<SocketAddress>>> {
      asked.push_back(host + " " + port);
      // A member is copied here, not moved, so one table can answer several lookups in a row.
      co_return answer;
    };
  }
};

Result<RelayTarget> resolve(const std::string& text, std::optional<AddressFamily> family,
                            TableLookup& table) {
  asio::io_context io;
  // resolve_relay_endpoint takes the lookup by reference, so it needs a named object that lives
  // until the coroutine is done.
  const NameLookup lookup = table.lookup();
  auto resolved = testing::run_coroutine<Result<RelayTarget>>(
      io, [&] { return resolve_relay_endpoint(text, family, lookup); });
  if (!resolved) return Error("did not finish");
  return std::move(*resolved);
}

// The server name is "localhost" for each literal, whatever its address. The mapped rows must come
// out without brackets, which the is_v6 check confirms on the address itself.
TEST(ResolveRelayEndpoint, LiteralsNeedNoLookup) {
  const struct {
    const char* text;
    std::optional<AddressFamily> family;
    const char* address;
  } cases[] = {
      {"127.0.0.1:4433", std::nullopt, "127.0.0.1:4433"},
      {"127.0.0.1:4433", AddressFamily::V4, "127.0.0.1:4433"},
      {"[::1]:4433", AddressFamily::V6, "[::1]:4433"},
      // A mapped address counts as IPv4 and is used as IPv4.
      {"[::ffff:127.0.0.1]:4433", AddressFamily::V4, "127.0.0.1:4433"},
      {"[::ffff:127.0.0.1]:4433", std::nullopt, "127.0.0.1:4433"},
  };
  for (const auto& c : cases) {
    TableLookup table;
    auto target = resolve(c.text, c.family, table);
    ASSERT_THAT(target, IsOk()) << c.text;
    EXPECT_EQ(protocol::to_string(target->address), c.address) << c.text;
    EXPECT_TRUE(target->address.ip.is_v6() == (c.address[0] == '['));
    EXPECT_EQ(target->server_name, "localhost");
    EXPECT_TRUE(table.asked.empty()) << c.text;
  }
}

// The first five texts fail while being split. The last two split well and have an IP literal as
// host, so it is the address parser that refuses them: one for port 99999, the other for its
// missing brackets. Their expected texts stop after the colon, before the parser's reason.
TEST(ResolveRelayEndpoint, RefusesWhatIsNoEndpoint) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"relay.test", "relay endpoint relay.test is not host:port"},
      {":4433", "relay endpoint :4433 is not host:port"},
      {"relay.test:", "relay endpoint relay.test: is not host:port"},
      {"[::1]4433", "relay endpoint [::1]4433 is not host:port"},
      {"[::1:4433", "relay endpoint [::1:4433 is not host:port"},
      {"127.0.0.1:99999", "relay endpoint 127.0.0.1:99999 is not a socket address: "},
      {"::1:4433", "relay endpoint ::1:4433 is not a socket address: "},
  };
  for (const auto& c : cases) {
    TableLookup table;
    EXPECT_THAT(resolve(c.text, std::nullopt, table), HasError(c.error)) << c.text;
    EXPECT_TRUE(table.asked.empty()) << c.text;
  }
}

TEST(ResolveRelayEndpoint, ALiteralOfTheOtherFamilyFailsWithoutALookup) {
  TableLookup table;
  auto target = resolve("[2001:db8::1]:4433", AddressFamily::V4, table);
  EXPECT_THAT(target, HasDetail<protocol::NoRelayAddressInFamily>());
  // Compared in full to pin the runs of fourteen spaces that no_relay_address_text inserts twice.
  EXPECT_EQ(target.error().full(),
            "the portal saw this computer at its IPv4 address, and the relay ([2001:db8::1]:4433) "
            "has no IPv4 address.              The relay only accepts a session from the address "
            "the portal saw, so this session cannot start              from this network. The "
            "deployment's relay needs an IPv4 address.");
  EXPECT_TRUE(table.asked.empty());
  EXPECT_THAT(resolve("127.0.0.1:1", AddressFamily::V6, table),
              HasError("the portal saw this computer at its IPv6 address, and the relay "
                       "(127.0.0.1:1) has no IPv6 address."));
}

TEST(ResolveRelayEndpoint, NamesAreLookedUpAndChosenByFamily) {
  TableLookup table;
  table.answer = std::vector{address("[2001:db8::5]:4433"), address("[::ffff:192.0.2.5]:4433"),
                             address("192.0.2.6:4433")};
  auto any = resolve("Relay.Example.TEST:4433", std::nullopt, table);
  ASSERT_THAT(any, IsOk());
  EXPECT_EQ(protocol::to_string(any->address), "[2001:db8::5]:4433");
  EXPECT_EQ(any->server_name, "relay.example.test");
  // The lookup is asked with the spelling the caller gave; only the server name is put in lower
  // case.
  EXPECT_EQ(table.asked, std::vector<std::string>{"Relay.Example.TEST 4433"});

  auto v4 = resolve("relay.example.test:4433", AddressFamily::V4, table);
  ASSERT_THAT(v4, IsOk());
  EXPECT_EQ(protocol::to_string(v4->address), "192.0.2.5:4433");

  table.answer = std::vector{address("192.0.2.6:4433")};
  EXPECT_THAT(resolve("relay.example.test:4433", AddressFamily::V6, table),
              HasDetail<protocol::NoRelayAddressInFamily>());
}

// A failed lookup and an empty list are different errors: the first keeps the resolver's own
// reason after the colon, the second has none to add.
TEST(ResolveRelayEndpoint, LookupFailuresSayWhichEndpoint) {
  TableLookup table;
  table.answer = Error("Host not found (authoritative)");
  EXPECT_THAT(resolve("relay.example.test:4433", std::nullopt, table),
              HasError("relay endpoint relay.example.test:4433 did not resolve: Host not found "
                       "(authoritative)"));
  table.answer = std::vector<SocketAddress>{};
  EXPECT_THAT(resolve("relay.example.test:4433", std::nullopt, table),
              HasError("relay endpoint relay.example.test:4433 resolved to no addresses"));
}

TEST(ResolveRelayEndpoint, TheSystemResolverFindsLocalhost) {
  asio::io_context io;
  const NameLookup lookup = system_name_lookup();
  // V4 is asked for because localhost may also resolve to ::1. The upper-case name shows that the
  // server name is lowered on this path too.
  auto target = testing::run_coroutine<Result<RelayTarget>>(
      io, [&] { return resolve_relay_endpoint("LOCALHOST:4433", AddressFamily::V4, lookup); });
  ASSERT_TRUE(target.has_value());
  ASSERT_THAT(*target, IsOk());
  EXPECT_EQ(protocol::to_string((*target)->address), "127.0.0.1:4433");
  EXPECT_EQ((*target)->server_name, "localhost");
}

}  // namespace
}  // namespace tavren::relay
