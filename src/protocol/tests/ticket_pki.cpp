/*
 * Supplies test certificates and tickets signed with them. A single TestPki, filled on first use,
 * is shared by all callers; der_of and signed_ticket look certificates up in it by the names given
 * in define_all. The set holds good signers along with ones that differ in a single respect, such
 * as purpose, validity, key type or root.
 */
#include "ticket_pki.hpp"

#include "platform/base64.hpp"
#include "trust/purposes.hpp"
#include "trust/ticket_signature.hpp"

namespace tavren::protocol::testing {
namespace {

using tavren::testing::CertRequest;
using tavren::testing::KeyType;
using tavren::testing::TestPki;

const std::string kTicket(trust::kTicketSigningPurpose);
const std::string kServer(trust::kServerAuthPurpose);

CertRequest cert(std::string name, std::string issuer, std::vector<std::string> purposes,
                 bool ca = false) {
  CertRequest r;
  r.name = std::move(name);
  r.issuer = std::move(issuer);
  r.purposes = std::move(purposes);
  r.ca = ca;
  return r;
}

void define_all(TestPki& pki) {
  // Issuers stand above the certificates that name them; keep that order when adding entries.
  pki.define(cert("root", "", {}, true));
  pki.define(cert("foreign-root", "", {}, true));
  pki.define(cert("ticket-intermediate", "root", {kTicket}, true));
  pki.define(cert("plain-intermediate", "root", {}, true));
  pki.define(cert("signer", "root", {kTicket}));
  pki.define(cert("signer-below-intermediate", "ticket-intermediate", {kTicket}));
  pki.define(cert("signer-below-plain-intermediate", "plain-intermediate", {kTicket}));
  pki.define(cert("signer-without-eku", "root", {}));
  pki.define(cert("signer-server-auth-only", "root", {kServer}));
  pki.define(cert("ca-signer", "root", {kTicket}, true));
  pki.define(cert("foreign-signer", "foreign-root", {kTicket}));

  // Both validity windows are fixed dates, so the two cases hold for a verification time between
  // 2002 and 2040.
  CertRequest expired = cert("expired-signer", "root", {kTicket});
  expired.not_before = "2001-01-01 00:00:00";
  expired.not_after = "2002-01-01 00:00:00";
  pki.define(expired);
  CertRequest early = cert("not-yet-valid-signer", "root", {kTicket});
  early.not_before = "2040-01-01 00:00:00";
  early.not_after = "2050-01-01 00:00:00";
  pki.define(early);

  // signed_ticket writes ES256 whatever the signer, so tickets from these two keys carry a label
  // that does not fit the key.
  CertRequest p384 = cert("p384-signer", "root", {kTicket});
  p384.key = KeyType::P384;
  pki.define(p384);
  CertRequest ed25519 = cert("ed25519-signer", "root", {kTicket});
  ed25519.key = KeyType::Ed25519;
  pki.define(ed25519);
}

std::vector<uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

}  // namespace

TestPki& ticket_pki() {
  // Statics in a function are initialised once, in order, even with several threads calling. The
  // comma expression runs define_all as part of that, before the first caller gets the reference.
  static TestPki pki;
  static const bool defined = (define_all(pki), true);
  (void)defined;
  return pki;
}

std::vector<uint8_t> der_of(const std::string& name) {
  return ticket_pki()[name].der;
}

SignedTicket signed_ticket(const std::string& signer, const std::string& descriptor_json,
                           const std::vector<std::string>& intermediates) {
  SignedTicket ticket;
  ticket.v = 1;
  ticket.alg = "ES256";
  ticket.payload = platform::base64url_encode(descriptor_json);
  // The signature covers bytes derived from the raw JSON, not from its base64url text.
  ticket.sig = platform::base64url_encode(
      ticket_pki().sign(signer, trust::ticket_signed_bytes(bytes_of(descriptor_json))));
  // The signer's certificate comes first, then the intermediates in the caller's order. Chain
  // entries use standard base64, unlike payload and sig. A root appears just when the caller lists
  // it.
  ticket.chain.push_back(platform::base64_encode(der_of(signer)));
  for (const std::string& name : intermediates) {
    ticket.chain.push_back(platform::base64_encode(der_of(name)));
  }
  return ticket;
}

}  // namespace tavren::protocol::testing
