#pragma once

#include <string>

#include "peers/quic_peer.hpp"
#include "support/test_pki.hpp"

namespace tavren::testing {

// The certificates of the session peers, made once per test process on first use:
// "root" with "relay" (server and relay purposes) and "host" (server purpose) below it,
// each naming localhost, relay.test, 127.0.0.1 and ::1; "foreign-root" with
// "foreign-relay" and "foreign-host" below it; and "relay-without-purpose".
TestPki& session_pki();

// Peer options that present the named certificate on `alpn`.
QuicPeerOptions session_peer_options(const std::string& leaf, const std::string& alpn);

}  // namespace tavren::testing
