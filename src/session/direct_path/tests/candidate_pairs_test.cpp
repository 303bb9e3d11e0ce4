/*
 * Checks how two candidate lists become an ordered list of pairs to probe: which remotes are
 * dropped, how pairs are sorted, how many are taken, and what is logged. Pairs are compared as
 * text, so a single comparison covers both their content and their order.
 */
#include "session/direct_path/candidate_pairs.hpp"

#include <gtest/gtest.h>

#include "env/log.hpp"
#include "session/direct_path/punch_probe_loop.hpp"

namespace tavren::session {
namespace {

using protocol::Candidate;
using protocol::CandidateKind;

// The parse result is dereferenced unchecked here and in the two helpers below, so the literals
// passed in must be valid addresses with a port; IPv6 ones need brackets.
Candidate host(const char* address) {
  return {CandidateKind::Host, *protocol::parse_socket_address(address)};
}
Candidate srflx(const char* address) {
  return {CandidateKind::ServerReflexive, *protocol::parse_socket_address(address)};
}
Candidate prflx(const char* address) {
  return {CandidateKind::PeerReflexive, *protocol::parse_socket_address(address)};
}

std::vector<std::string> texts(const std::vector<protocol::CandidatePair>& pairs) {
  std::vector<std::string> out;
  for (const auto& pair : pairs)
    out.push_back(pair_text(pair));
  return out;
}

TEST(CandidatePairs, OnlyUsableRemotesOfTheSameFamilyPairAndNothingTwice) {
  // In turn: port zero, two IPv4 multicast addresses, broadcast, the unspecified address and IPv6
  // multicast. The last two entries are one usable remote given twice, which must give a single
  // pair.
  const std::vector<Candidate> unusable = {
      host("10.0.0.9:0"),           host("224.0.0.1:5000"), host("239.255.255.250:5000"),
      host("255.255.255.255:5000"), host("0.0.0.0:5000"),   host("[ff02::1]:5000"),
      host("10.0.0.9:5000"),        host("10.0.0.9:5000")};
  EXPECT_EQ(texts(build_candidate_pairs({host("10.0.0.2:4000")}, unusable)),
            (std::vector<std::string>{"Host 10.0.0.2:4000 -> Host 10.0.0.9:5000"}));

  const std::vector<Candidate> edges = {host("[::]:5000"), host("223.255.255.255:5000"),
                                        host("240.0.0.1:5000"), host("[2001:db8::9]:5000")};
  EXPECT_EQ(
      texts(build_candidate_pairs({host("10.0.0.2:4000"), host("[2001:db8::2]:4000")}, edges)),
      (std::vector<std::string>{"Host [2001:db8::2]:4000 -> Host [2001:db8::9]:5000",
                                "Host 10.0.0.2:4000 -> Host 223.255.255.255:5000",
                                "Host 10.0.0.2:4000 -> Host 240.0.0.1:5000"}));
}

TEST(CandidatePairs, HostPairsComeFirstThenIpv6ThenByAddressText) {
  const std::vector<Candidate> ours = {srflx("198.51.100.7:61000"), host("10.0.0.2:4000"),
                                       host("[2001:db8::2]:4000")};
  const std::vector<Candidate> theirs = {prflx("203.0.113.5:7000"), host("10.0.0.10:5000"),
                                         host("10.0.0.9:5000"), host("[2001:db8::9]:5000")};
  EXPECT_EQ(texts(build_candidate_pairs(ours, theirs)),
            (std::vector<std::string>{
                "Host [2001:db8::2]:4000 -> Host [2001:db8::9]:5000",
                "Host 10.0.0.2:4000 -> Host 10.0.0.10:5000",
                "Host 10.0.0.2:4000 -> Host 10.0.0.9:5000",
                "ServerReflexive 198.51.100.7:61000 -> Host 10.0.0.10:5000",
                "ServerReflexive 198.51.100.7:61000 -> Host 10.0.0.9:5000",
                "Host 10.0.0.2:4000 -> PeerReflexive 203.0.113.5:7000",
                "ServerReflexive 198.51.100.7:61000 -> PeerReflexive 203.0.113.5:7000",
            }));
}

TEST(CandidatePairs, TenByTenGiveTheFirstEightOfEachSide) {
  std::vector<Candidate> ours, theirs;
  for (int i = 0; i < 10; ++i) {
    ours.push_back(host(("10.0.0." + std::to_string(i + 1) + ":4000").c_str()));
    theirs.push_back(host(("10.0.1." + std::to_string(i + 1) + ":5000").c_str()));
  }
  const auto pairs = build_candidate_pairs(ours, theirs);
  // Eight times eight is 64. The size alone would also fit a limit on the total, so the loop
  // checks that the ninth and tenth candidates of both sides are absent.
  EXPECT_EQ(pairs.size(), 64u);
  for (const auto& pair : pairs) {
    EXPECT_NE(pair.local, ours[8]);
    EXPECT_NE(pair.local, ours[9]);
    EXPECT_NE(pair.remote, theirs[8]);
    EXPECT_NE(pair.remote, theirs[9]);
  }
}

TEST(CandidatePairs, TheLogSaysWhatEachEndOfferedAndWhenNothingPairs) {
  log::Capture capture;
  EXPECT_TRUE(pair_candidates({}, {}, "host").empty());
  EXPECT_EQ(capture.with_message("p2p: neither end offered a candidate").size(), 1u);

  // An IPv4 candidate facing an IPv6 one gives no pair, yet both lists are still logged.
  EXPECT_TRUE(
      pair_candidates({host("10.0.0.2:4000")}, {host("[2001:db8::9]:5000")}, "host").empty());
  const auto listed =
      capture.with_message("p2p: the candidate pairs a direct path will be probed on");
  // The capture spans both calls, so a count of one also shows that the first call, with nothing
  // offered, logged no pair list.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].field("ours"), "[Host 10.0.0.2:4000]");
  EXPECT_EQ(listed[0].field("theirs"), "[Host [2001:db8::9]:5000]");
  EXPECT_EQ(listed[0].field("pairs"), "0");
  EXPECT_EQ(capture.with_message("p2p: both ends offered candidates and none of them pair").size(),
            1u);
}

}  // namespace
}  // namespace tavren::session
