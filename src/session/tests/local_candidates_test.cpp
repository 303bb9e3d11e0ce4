/*
 * Checks candidate_list against a table of address pairs, without sockets or a relay join. Each
 * pair is parsed, run through the function and rendered as one string, so a single comparison
 * covers the order, kind and address of the entries.
 */
#include "session/local_candidates.hpp"

#include <gtest/gtest.h>

namespace tavren::session {
namespace {

using protocol::CandidateKind;

// nullptr stands for an absent address. Other text must be a valid socket address, since the parse
// result is dereferenced directly.
std::optional<protocol::SocketAddress> at(const char* text) {
  if (text == nullptr) return std::nullopt;
  return *protocol::parse_socket_address(text);
}

// An empty list renders as an empty string, which is what "" in the table expects.
std::string listed(const std::vector<protocol::Candidate>& list) {
  std::string out;
  for (const auto& c : list) {
    if (!out.empty()) out += " ";
    out += c.kind == CandidateKind::Host ? "host:" : "srflx:";
    out += protocol::to_string(c.addr);
  }
  return out;
}

TEST(CandidateList, HostFirstThenReflexiveWithoutRepeatsOrUnusableAddresses) {
  const struct {
    const char* host;
    const char* reflexive;
    const char* list;
  } cases[] = {
      {"10.0.0.5:4000", "198.51.100.7:61000", "host:10.0.0.5:4000 srflx:198.51.100.7:61000"},
      {nullptr, "198.51.100.7:61000", "srflx:198.51.100.7:61000"},
      {"10.0.0.5:4000", nullptr, "host:10.0.0.5:4000"},
      {nullptr, nullptr, ""},
      // No NAT: the relay sees the host address itself.
      {"10.0.0.5:4000", "10.0.0.5:4000", "host:10.0.0.5:4000"},
      {"10.0.0.5:4000", "[::ffff:10.0.0.5]:4000", "host:10.0.0.5:4000"},
      {"[::ffff:10.0.0.5]:4000", "198.51.100.7:1", "host:10.0.0.5:4000 srflx:198.51.100.7:1"},
      {"10.0.0.5:0", "198.51.100.7:61000", "srflx:198.51.100.7:61000"},
      {"0.0.0.0:4000", "255.255.255.255:61000", ""},
      {"224.0.0.1:4000", "239.255.255.250:1900", ""},
      {"[::]:4000", "[ff02::1]:4000", ""},
      {"[2001:db8::5]:4000", "[2001:db8::5%2]:4000",
       "host:[2001:db8::5]:4000 srflx:[2001:db8::5%2]:4000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listed(candidate_list(at(c.host), at(c.reflexive))), c.list)
        << (c.host ? c.host : "-") << " " << (c.reflexive ? c.reflexive : "-");
  }
}

}  // namespace
}  // namespace tavren::session
