/*
 * Runs whole joins against a FakeRelay over loopback, so the endpoint, the TLS checks, the hello
 * and the NAT probes are the real ones. The fixture sets the trusted root, builds a request and
 * drives the join on a strand; the relay's options choose how it answers. Tests then compare the
 * returned RelayJoin with what the relay recorded. Unlike the scripted NAT-check tests, these wait
 * in real time.
 */
#include "relay/relay_join.hpp"

#include <gtest/gtest.h>

#include <asio/strand.hpp>

#include "env/log.hpp"
#include "peers/fake_relay.hpp"
#include "peers/session_pki.hpp"
#include "protocol/control/establishment_errors.hpp"
#include "support/coroutine_runner.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"

namespace tavren::relay {
namespace {

using namespace std::chrono_literals;
using protocol::NatMapping;
using tavren::testing::FakeRelay;
using tavren::testing::FakeRelayOptions;
using tavren::testing::HasDetail;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using tavren::testing::RelayAnswer;
using tavren::testing::StunBehaviour;

class RelayJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be set before a join, as the relay's certificate is verified against the test root.
    env.set("TAVREN_TLS_ROOTS", tavren::testing::session_pki()["root"].cert_path.string());
  }

  // Leaves the role at its default, Client, and the family unset, so an address of either family
  // is accepted.
  RelayJoinRequest request_to(const std::string& endpoint) {
    RelayJoinRequest request;
    request.session = protocol::SessionId("session-1");
    request.token = "media-token";
    request.relay_endpoint = endpoint;
    return request;
  }

  Result<RelayJoin> join(const RelayJoinRequest& request) {
    // On a strand of its own, which the join's endpoint takes, as in a session.
    auto joined = tavren::testing::run_coroutine<Result<RelayJoin>>(
        io, asio::make_strand(asio::any_io_executor(io.get_executor())),
        [&] { return relay_join(request); });
    // An empty optional means the coroutine never completed; it becomes an error so that the
    // tests' matchers can report it.
    if (!joined) return Error("the join did not finish");
    return std::move(*joined);
  }

  Result<RelayJoin> join(const FakeRelay& relay) {
    return join(request_to(protocol::to_string(relay.address())));
  }

  tavren::testing::ScopedEnv env;
  // Joined endpoints run on this context's executor. As a fixture member it outlives the joins,
  // which are locals of the test bodies.
  asio::io_context io;
};

TEST_F(RelayJoinTest, ReadyGivesTheConnectionTheStreamAndTheReflexiveAddress) {
  FakeRelay relay;
  auto joined = join(relay);
  ASSERT_THAT(joined, IsOk());
  const auto hellos = relay.hellos();
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_EQ(hellos[0].session, "session-1");
  EXPECT_EQ(hellos[0].token, "media-token");
  EXPECT_EQ(hellos[0].role, "Client");
  EXPECT_TRUE(joined->datagrams);
  ASSERT_TRUE(joined->reflexive.has_value());
  // No NAT sits on the loopback path, so the relay must see the very port the endpoint is bound
  // to. For the same reason the second port's answer equals the reflexive address below.
  EXPECT_EQ(joined->reflexive->port, joined->endpoint->local_address()->port);
  ASSERT_TRUE(joined->nat_check.has_value());
  EXPECT_EQ(joined->nat_check->mapping, NatMapping::EndpointIndependent);
  EXPECT_EQ(joined->nat_check->via_alt, joined->reflexive);
  EXPECT_EQ(joined->connection->alpn(), "vesk-relay/1");
  // The relay answered the hello, so its side of the handshake is done.
  EXPECT_EQ(relay.peer().last_server_name(), "localhost");
  EXPECT_NE(joined->hello_stream.id(), -1);
}

// Changes only the relay's STUN behaviour; the join itself has to succeed in each row, even when
// the check learns nothing.
TEST_F(RelayJoinTest, TheNatCheckSeesThroughEachStunBehaviour) {
  const struct {
    const char* name;
    StunBehaviour stun;
    NatMapping mapping;
  } cases[] = {
      {"same port", StunBehaviour::Correct, NatMapping::EndpointIndependent},
      {"other port", StunBehaviour::OtherPort, NatMapping::PortDependent},
      {"other address", StunBehaviour::OtherAddress, NatMapping::AddressChanges},
      {"wrong sender", StunBehaviour::FromOtherPort, NatMapping::Unknown},
      {"wrong transaction", StunBehaviour::OtherTransaction, NatMapping::Unknown},
      {"silent", StunBehaviour::Silent, NatMapping::Unknown},
  };
  for (const auto& c : cases) {
    FakeRelayOptions options;
    options.stun = c.stun;
    FakeRelay relay(options);
    const auto started = std::chrono::steady_clock::now();
    auto joined = join(relay);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_THAT(joined, IsOk()) << c.name;
    ASSERT_TRUE(joined->nat_check.has_value()) << c.name;
    EXPECT_EQ(joined->nat_check->mapping, c.mapping) << c.name;
    // An unusable answer is treated like silence: three requests and the full 400ms. A usable one
    // has to arrive before the first resend at 120ms for the count to stay at one.
    if (c.mapping == NatMapping::Unknown) {
      EXPECT_EQ(relay.stun().requests().size(), 3u) << c.name;
      EXPECT_GE(took, 400ms) << c.name;
    } else {
      EXPECT_EQ(relay.stun().requests().size(), 1u) << c.name;
    }
  }
}

// The two omissions give different results. Without a reflexive address there is no NatCheck at
// all; with the address but no second port there is one, with an Unknown mapping. Neither case may
// send a STUN request.
TEST_F(RelayJoinTest, WhatTheReadyReplyLeavesOutIsNotChecked) {
  FakeRelayOptions no_reflexive;
  no_reflexive.report_reflexive = false;
  FakeRelay old_relay(no_reflexive);
  auto joined = join(old_relay);
  ASSERT_THAT(joined, IsOk());
  EXPECT_FALSE(joined->reflexive.has_value());
  EXPECT_FALSE(joined->nat_check.has_value());
  EXPECT_TRUE(old_relay.stun().requests().empty());

  log::Capture capture;
  FakeRelayOptions no_port;
  no_port.offer_stun_port = false;
  // Switched off here as well, to show that the flag is taken from the reply, since the first test
  // sees it true.
  no_port.datagrams = false;
  FakeRelay one_port(no_port);
  joined = join(one_port);
  ASSERT_THAT(joined, IsOk());
  EXPECT_FALSE(joined->datagrams);
  ASSERT_TRUE(joined->nat_check.has_value());
  EXPECT_EQ(joined->nat_check->mapping, NatMapping::Unknown);
  EXPECT_TRUE(one_port.stun().requests().empty());
  EXPECT_EQ(capture
                .with_message("relay: this relay offers no second port, so this socket's NAT type "
                              "stays unknown")
                .size(),
            1u);
  EXPECT_EQ(capture
                .with_message("relay: this is the address the relay sees us at -- our "
                              "server-reflexive candidate")
                .size(),
            1u);
}

// Both replies arrive over a working connection, so these are refusals at the hello and not
// connection failures.
TEST_F(RelayJoinTest, RefusalsEndTheJoin) {
  FakeRelayOptions rejecting;
  rejecting.answer = RelayAnswer::Rejected;
  rejecting.reason = "no such session";
  FakeRelay rejecter(rejecting);
  auto rejected = join(rejecter);
  EXPECT_THAT(rejected, HasDetail<protocol::RelayRejected>());
  EXPECT_THAT(rejected, HasError("relay rejected: no such session"));
  // The detail holds the relay's bare reason; the "relay rejected: " prefix belongs to the text
  // only.
  EXPECT_EQ(rejected.error().find<protocol::RelayRejected>()->reason, "no such session");

  FakeRelayOptions stats;
  stats.answer = RelayAnswer::Stats;
  FakeRelay statistician(stats);
  EXPECT_THAT(join(statistician), HasError("relay sent a Stats reply to a Hello request"));
}

// Two separate conditions are tested: a certificate whose issuer the configured root doesn't
// cover, and one refused for lacking the relay purpose. Either must stop the join with the
// verifier's reason in the error.
TEST_F(RelayJoinTest, TheRelayCertificateMustComeFromTheDeploymentAndCarryThePurpose) {
  FakeRelayOptions foreign;
  foreign.certificate = "foreign-relay";
  FakeRelay stranger(foreign);
  EXPECT_THAT(join(stranger), HasError("UnknownIssuer"));

  FakeRelayOptions plain;
  plain.certificate = "relay-without-purpose";
  FakeRelay server(plain);
  EXPECT_THAT(join(server), HasError("not valid for the relay purpose"));
}

// The mapped literal has to become plain IPv4 before connecting. The single STUN request shows
// that the first answer was accepted, which needs the probe target to equal the answer's IPv4
// sender.
TEST_F(RelayJoinTest, AnIpv4MappedLiteralJoinsAndClassifies) {
  FakeRelay relay;
  auto joined = join(request_to("[::ffff:127.0.0.1]:" + std::to_string(relay.address().port)));
  ASSERT_THAT(joined, IsOk());
  EXPECT_TRUE(joined->connection->remote_address().ip.is_v4());
  ASSERT_TRUE(joined->nat_check.has_value());
  EXPECT_EQ(joined->nat_check->mapping, NatMapping::EndpointIndependent);
  EXPECT_EQ(relay.stun().requests().size(), 1u);
}

TEST_F(RelayJoinTest, AnIpv6RelayIsReachedOverIpv6) {
  FakeRelayOptions options;
  // Port 0 lets the system pick a free port, so the request is built from the address the relay
  // reports once it is bound.
  options.bind = *protocol::parse_socket_address("[::1]:0");
  FakeRelay relay(options);
  RelayJoinRequest request = request_to(protocol::to_string(relay.address()));
  request.family = protocol::AddressFamily::V6;
  auto joined = join(request);
  ASSERT_THAT(joined, IsOk());
  // The local side must be IPv6 too, which shows that the probing endpoint follows the family of
  // the relay's address.
  EXPECT_TRUE(joined->endpoint->local_address()->ip.is_v6());
  ASSERT_TRUE(joined->nat_check.has_value());
  EXPECT_EQ(joined->nat_check->mapping, NatMapping::EndpointIndependent);
}

}  // namespace
}  // namespace tavren::relay
