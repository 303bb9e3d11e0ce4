/*
 * Checks the JSON text that relay requests encode to, and the typed values or error texts that
 * relay replies decode to. Small helpers flatten each result into a string or a RelayReady so that
 * a test can compare it in one line. The reply tests take a variant's content both as an object
 * and as an array, then go through bodies that must be refused and match the wording of the error.
 */
#include "protocol/control/relay_messages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavren::protocol {
namespace {

// Folds a failure into the returned text, so a refused encoding shows up as a mismatch that prints
// its error.
std::string request(RelayRequest message) {
  auto body = relay_request_json(message);
  return body ? *body : "error: " + body.error().full();
}

// Drops the position from the error, so the cases need not state line and column. Without " at
// line " in the text, find gives npos and substr keeps all of it. "decoded" marks an unexpected
// success and equals none of the expected errors.
std::string relay_error_of(std::string_view body) {
  auto reply = parse_relay_reply(body);
  if (reply) return "decoded";
  const auto full = reply.error().full();
  return full.substr(0, full.find(" at line "));
}

// EXPECT_TRUE records a failure but does not leave the function, hence the default RelayReady
// returned for a refused body. A reply of another variant makes std::get throw.
RelayReady ready_of(std::string_view body) {
  auto reply = parse_relay_reply(body);
  EXPECT_TRUE(reply) << body << ": " << reply.error().full();
  return reply ? std::get<RelayReady>(reply->value) : RelayReady{};
}

TEST(RelayRequest, EncodesEachVariant) {
  EXPECT_EQ(request({RelayHello{SessionId("s-1"), "tok\"en", RelayRole::Client}}),
            R"({"Hello":{"session":"s-1","token":"tok\"en","role":"Client"}})");
  EXPECT_EQ(request({RelayHello{SessionId("s"), "t", RelayRole::Host}}),
            R"({"Hello":{"session":"s","token":"t","role":"Host"}})");
  // Absent addresses are written as null, not left out.
  EXPECT_EQ(request({RelayAllocate{SessionId("s"), "t", 30000, std::nullopt, std::nullopt, "k"}}),
            R"({"Allocate":{"session":"s","token":"t","ttl_ms":30000,"client_ip":null,)"
            R"("host_ip":null,"secret":"k"}})");
  // Addresses are written as text in their short form, so 0:0:0:0:0:0:0:1 comes out as "::1". An
  // empty secret is still written.
  EXPECT_EQ(
      request({RelayAllocate{SessionId("s"), "t", 1, IpAddress::v4(192, 0, 2, 7),
                             parse_ip_address("0:0:0:0:0:0:0:1"), ""}}),
      R"({"Allocate":{"session":"s","token":"t","ttl_ms":1,"client_ip":"192.0.2.7","host_ip":"::1",)"
      R"("secret":""}})");
  EXPECT_EQ(request({RelayStatsRequest{"k"}}), R"({"Stats":{"secret":"k"}})");
}

// With no role given, RelayHello defaults to Client.
TEST(RelayRequest, TheViewersHelloIsForTheClientSide) {
  EXPECT_EQ(request({RelayHello{SessionId("s"), "t"}}),
            R"({"Hello":{"session":"s","token":"t","role":"Client"}})");
}

TEST(RelayReply, ReadsReadyInEveryForm) {
  EXPECT_EQ(ready_of(R"({"Ready":{"datagrams":true}})"), (RelayReady{true, {}, {}}));
  EXPECT_EQ(ready_of(R"({"Ready":{"datagrams":false,"reflexive":null,"stun_port":null}})"),
            (RelayReady{false, {}, {}}));
  // The array form goes by position: datagrams, reflexive, stun_port. Optional members missing
  // from its end stay empty.
  EXPECT_EQ(ready_of(R"({"Ready":[true]})"), (RelayReady{true, {}, {}}));
  EXPECT_EQ(ready_of(R"({"Ready":[true,"198.51.100.4:61000"]})"),
            (RelayReady{true, parse_socket_address("198.51.100.4:61000"), {}}));
  // Members may come in a different order, the unknown "other" is skipped with its nested value,
  // and 65535 is the largest port a u16 holds.
  EXPECT_EQ(ready_of(R"({"Ready":{"stun_port":65535,"other":[1,{}],)"
                     R"("reflexive":"[2001:db8::5]:443","datagrams":true}})"),
            (RelayReady{true, parse_socket_address("[2001:db8::5]:443"), 65535}));
}

TEST(RelayReply, ReadsRejectedAndStats) {
  auto rejected = parse_relay_reply(R"({"Rejected":{"reason":"no such session"}})");
  ASSERT_TRUE(rejected);
  EXPECT_EQ(std::get<RelayRejection>(rejected->value).reason, "no such session");
  auto rejected_array = parse_relay_reply(R"({"Rejected":["bad token"]})");
  ASSERT_TRUE(rejected_array);
  EXPECT_EQ(std::get<RelayRejection>(rejected_array->value).reason, "bad token");

  // Three counters are enough; the four left out read as 0.
  auto short_stats = parse_relay_reply(
      R"({"Stats":{"active_sessions":1,"total_sessions":2,"bytes_forwarded":3}})");
  ASSERT_TRUE(short_stats);
  EXPECT_EQ(std::get<RelayStatsReply>(short_stats->value).stats,
            (RelayRuntimeStats{1, 2, 3, 0, 0, 0, 0}));
  // The last counter is 2^64 - 1, which would be rounded if it passed through a double.
  auto full_stats = parse_relay_reply(R"({"Stats":[1,2,3,4,5,6,18446744073709551615]})");
  ASSERT_TRUE(full_stats);
  EXPECT_EQ(std::get<RelayStatsReply>(full_stats->value).stats,
            (RelayRuntimeStats{1, 2, 3, 4, 5, 6, UINT64_MAX}));
}

// Each body breaks one rule, and the error must say which. A bare string such as "Ready" names a
// variant without content, 65536 is one past the u16 range, and the last two bodies hold a second
// document and a second variant key.
TEST(RelayReply, RefusesMalformedReplies) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"("Ready")", "invalid type: unit variant, expected struct variant"},
      {R"("Stats")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Joined":{}})",
       "unknown variant `Joined`, expected one of `Ready`, `Rejected`, `Stats`"},
      {R"({"Ready":{}})", "missing field `datagrams`"},
      {R"({"Ready":[]})",
       "invalid length 0, expected struct variant RelayReply::Ready with 3 elements"},
      {R"({"Ready":{"datagrams":true,"datagrams":true}})", "duplicate field `datagrams`"},
      {R"({"Ready":{"datagrams":true,"stun_port":65536}})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"Ready":{"datagrams":true,"stun_port":-1}})",
       "invalid value: integer `-1`, expected u16"},
      {R"({"Ready":{"datagrams":true,"stun_port":1.5}})",
       "invalid type: floating point `1.5`, expected u16"},
      {R"({"Ready":{"datagrams":"yes"}})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"Rejected":{}})", "missing field `reason`"},
      {R"({"Stats":{"active_sessions":1,"total_sessions":2}})", "missing field `bytes_forwarded`"},
      {R"({"Stats":[1,2]})", "invalid length 2, expected struct RelayRuntimeStats with 7 elements"},
      {R"({"Stats":[1,2,-3]})", "invalid value: integer `-3`, expected u64"},
      {R"({"Ready":{"datagrams":true}} {"Ready":{"datagrams":true}})", "trailing characters"},
      {R"({"Ready":{"datagrams":true},"Rejected":{"reason":""}})", "expected value"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(relay_error_of(c.body), c.error) << c.body;
}

// Host names are not resolved here: the text must be an IP address with a port. An IPv6 address
// needs brackets to set the port apart, a leading space is refused, and so is port 65536.
TEST(RelayReply, ReflexiveAddressMustBeALiteralSocketAddress) {
  for (const char* address : {"relay.example:443", "192.0.2.1", "2001:db8::1:443", " 192.0.2.1:80",
                              "[2001:db8::1]", "192.0.2.1:65536"}) {
    const std::string body =
        std::string(R"({"Ready":{"datagrams":true,"reflexive":")") + address + R"("}})";
    auto reply = parse_relay_reply(body);
    // Stops the test on a decoded reply, because the next line reads the error.
    ASSERT_FALSE(reply) << address;
    // The compared prefix is 30 characters long, its final space included; whatever follows it is
    // left unchecked.
    EXPECT_EQ(reply.error().full().substr(0, 30), "invalid socket address syntax ") << address;
  }
  // A number fails on its type, before any address syntax is looked at.
  EXPECT_EQ(relay_error_of(R"({"Ready":{"datagrams":true,"reflexive":80}})"),
            "invalid type: integer `80`, expected a string");
}

}  // namespace
}  // namespace tavren::protocol
