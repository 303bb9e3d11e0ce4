/*
 * Builds one set of test certificates for the whole process and turns any of its leaves into the
 * options of a QUIC peer.
 */
#include "peers/session_pki.hpp"

#include "trust/purposes.hpp"

namespace tavren::testing {
namespace {

void define_all(TestPki& pki) {
  const auto ca = [](std::string name) {
    CertRequest r;
    r.name = std::move(name);
    r.ca = true;
    return r;
  };
  const auto leaf = [](std::string name, std::string issuer, bool relay) {
    CertRequest r;
    r.name = std::move(name);
    r.issuer = std::move(issuer);
    r.purposes = {std::string(trust::kServerAuthPurpose)};
    if (relay) r.purposes.emplace_back(trust::kRelayPurpose);
    r.dns_names = {"localhost", "relay.test"};
    r.ip_addresses = {"127.0.0.1", "::1"};
    return r;
  };
  pki.define(ca("root"));
  pki.define(ca("foreign-root"));
  pki.define(leaf("relay", "root", true));
  pki.define(leaf("host", "root", false));
  // Same issuer and names as "relay", so a refusal of this one can only come from the purpose it
  // lacks.
  pki.define(leaf("relay-without-purpose", "root", false));
  pki.define(leaf("foreign-relay", "foreign-root", true));
  pki.define(leaf("foreign-host", "foreign-root", false));
}

}  // namespace

TestPki& session_pki() {
  static TestPki pki;
  // The comma expression makes define_all the initializer of a static: it runs once, after `pki`
  // exists, and a thread that calls meanwhile waits until the set is complete.
  static const bool defined = (define_all(pki), true);
  (void)defined;
  return pki;
}

QuicPeerOptions session_peer_options(const std::string& leaf, const std::string& alpn) {
  const TestCert& cert = session_pki()[leaf];
  QuicPeerOptions options;
  options.alpn = alpn;
  options.certificate_pem = cert.pem;
  options.key_path = cert.key_path;
  return options;
}

}  // namespace tavren::testing
