/*
 * Registers the test deployment's certificates as named requests on one TestPki shared by the
 * whole process, and turns DER ECDSA signatures into fixed-width form. The first call of
 * deployment_pki runs define_all, and der_of goes through that same call. An issuer, where one is
 * given, is the name of an entry defined earlier. raw_r_s stands apart and touches none of this
 * state.
 */
#include "support/deployment_pki.hpp"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "trust/purposes.hpp"

namespace tavren::testing {
namespace {

const std::string kTicket(trust::kTicketSigningPurpose);
const std::string kRelay(trust::kRelayPurpose);
const std::string kServer(trust::kServerAuthPurpose);

void define_all(TestPki& pki) {
  auto ca = [](std::string name, std::string issuer, std::vector<std::string> purposes = {}) {
    CertRequest r;
    r.name = std::move(name);
    r.issuer = std::move(issuer);
    r.ca = true;
    r.purposes = std::move(purposes);
    return r;
  };
  auto leaf = [](std::string name, std::string issuer, std::vector<std::string> purposes) {
    CertRequest r;
    r.name = std::move(name);
    r.issuer = std::move(issuer);
    r.purposes = std::move(purposes);
    return r;
  };

  pki.define(ca("root", ""));
  pki.define(ca("foreign-root", ""));
  pki.define(ca("ticket-intermediate", "root", {kTicket}));
  pki.define(ca("plain-intermediate", "root"));
  pki.define(leaf("signer", "root", {kTicket}));
  pki.define(leaf("signer-below-intermediate", "ticket-intermediate", {kTicket}));
  pki.define(leaf("signer-below-plain-intermediate", "plain-intermediate", {kTicket}));
  pki.define(leaf("signer-without-eku", "root", {}));
  pki.define(leaf("signer-server-auth-only", "root", {kServer}));
  pki.define(ca("ca-signer", "root", {kTicket}));
  pki.define(leaf("foreign-signer", "foreign-root", {kTicket}));
  // Names the deployment root as its issuer, but another key signed it.
  CertRequest impostor_root = ca("impostor-root", "");
  // Only the subject's common name is changed: the entry keeps its own name, so the two roots stay
  // separate in lookups.
  impostor_root.common_name = "root";
  pki.define(impostor_root);
  pki.define(leaf("impostor-signer", "impostor-root", {kTicket}));
  CertRequest strange = leaf("signer-with-unknown-critical-extension", "root", {kTicket});
  strange.extensions = {{"1.3.6.1.4.1.57264.9.9", {0x05, 0x00}, true}};
  pki.define(strange);
  // Issued by a certificate that is not a certification authority.
  pki.define(leaf("signed-by-leaf", "signer", {kTicket}));

  CertRequest expired = leaf("expired-signer", "root", {kTicket});
  // Validity is judged against kTestNow in 2030: this window closes in 2002, and the one of
  // "not-yet-valid-signer" opens in 2040.
  expired.not_before = "2001-01-01 00:00:00";
  expired.not_after = "2002-01-01 00:00:00";
  pki.define(expired);
  CertRequest early = leaf("not-yet-valid-signer", "root", {kTicket});
  early.not_before = "2040-01-01 00:00:00";
  early.not_after = "2050-01-01 00:00:00";
  pki.define(early);

  CertRequest rsa_root = ca("rsa-root", "");
  rsa_root.key = KeyType::Rsa2048;
  pki.define(rsa_root);
  // The leaf keeps the default key type, so only the key that signs it is RSA.
  pki.define(leaf("rsa-signed-signer", "rsa-root", {kTicket}));

  CertRequest p384 = leaf("p384-signer", "root", {kTicket});
  p384.key = KeyType::P384;
  pki.define(p384);
  CertRequest ed25519 = leaf("ed25519-signer", "root", {kTicket});
  ed25519.key = KeyType::Ed25519;
  pki.define(ed25519);

  auto relay = [&](std::string name, std::vector<std::string> purposes) {
    CertRequest r = leaf(std::move(name), "root", std::move(purposes));
    r.dns_names = {"relay.example.test"};
    r.ip_addresses = {"127.0.0.1"};
    return r;
  };
  pki.define(relay("relay", {kServer, kRelay}));
  pki.define(relay("relay-without-purpose", {kServer}));
  CertRequest old_relay = relay("expired-relay", {kServer, kRelay});
  old_relay.not_before = "2001-01-01 00:00:00";
  old_relay.not_after = "2002-01-01 00:00:00";
  pki.define(old_relay);
  // The helper fixes the issuer to "root", so a relay below another CA has it replaced before
  // define.
  CertRequest rsa_relay = relay("relay-below-rsa-root", {kServer, kRelay});
  rsa_relay.issuer = "rsa-root";
  pki.define(rsa_relay);
  // A CA that may issue only below example.test, and one that allows no CA below it.
  CertRequest constrained = ca("constrained-intermediate", "root");
  constrained.permitted_dns = {"example.test"};
  pki.define(constrained);
  CertRequest inside = relay("relay-inside-constraint", {kServer, kRelay});
  inside.issuer = "constrained-intermediate";
  // Leaves the DNS name as the only alternative name for the constraint to be tried on.
  inside.ip_addresses.clear();
  pki.define(inside);
  // The copy keeps the issuer and the cleared addresses, so the pair differs only in entry name
  // and DNS name.
  CertRequest outside = inside;
  outside.name = "relay-outside-constraint";
  outside.dns_names = {"relay.other.test"};
  pki.define(outside);
  CertRequest last_ca = ca("no-sub-ca-intermediate", "root");
  // Zero still allows leaves directly below this CA; the chain breaks the limit because "sub-ca"
  // stands between it and the relay.
  last_ca.path_len = 0;
  pki.define(last_ca);
  pki.define(ca("sub-ca", "no-sub-ca-intermediate"));
  CertRequest too_deep = relay("relay-below-sub-ca", {kServer, kRelay});
  too_deep.issuer = "sub-ca";
  pki.define(too_deep);

  CertRequest host = leaf("self-signed-host", "", {kServer});
  host.dns_names = {"host.example.test"};
  host.not_before = "2001-01-01 00:00:00";
  host.not_after = "2002-01-01 00:00:00";
  pki.define(host);
}

}  // namespace

TestPki& deployment_pki() {
  static TestPki pki;
  // The comma expression runs define_all inside a static's initialiser, so it happens once, after
  // pki is constructed, and other threads calling at the same time wait for it.
  static const bool defined = (define_all(pki), true);
  (void)defined;
  return pki;
}

std::vector<uint8_t> der_of(const std::string& name) {
  return deployment_pki()[name].der;
}

std::vector<uint8_t> raw_r_s(const std::vector<uint8_t>& der_signature) {
  gnutls_datum_t sig{const_cast<unsigned char*>(der_signature.data()),
                     static_cast<unsigned>(der_signature.size())};
  gnutls_datum_t r{}, s{};
  // A failed expectation is recorded but does not return; if r and s are still empty, place copies
  // nothing and the result is 64 zero bytes.
  EXPECT_EQ(gnutls_decode_rs_value(&sig, &r, &s), 0);
  std::vector<uint8_t> raw(64, 0);
  // Right-aligns a value in the 32 bytes that finish at `end`. A 33-byte r with a leading zero
  // loses that zero and fills bytes 0 to 31; a 31-byte s goes to bytes 33 to 63, leaving byte 32
  // zero. Values must fit 32 bytes once stripped, as P-256 ones do, or `end - n` would wrap for r.
  auto place = [&](const gnutls_datum_t& v, size_t end) {
    const unsigned char* p = v.data;
    size_t n = v.size;
    while (n > 32 && *p == 0)
      ++p, --n;  // a leading zero keeps an integer positive
    std::copy(p, p + n, raw.begin() + static_cast<long>(end - n));
  };
  place(r, 32);
  place(s, 64);
  // The decoder allocated both values, so they are released here, after the copies.
  gnutls_free(r.data);
  gnutls_free(s.data);
  return raw;
}

}  // namespace tavren::testing
