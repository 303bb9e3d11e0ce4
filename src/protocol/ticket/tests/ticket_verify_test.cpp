/*
 * Checks which descriptor or which error a ticket ends in, and in what order faults are looked
 * for. The tests sign a ticket with `signed_ticket`, alter one or more of its fields, and compare
 * the typed error that `refusal_of` digs out of the result. Most pass the roots and `kTestNow`
 * explicitly; the `CheckTicketSignature` fixture goes through the environment and a root file
 * instead. The decoders, the mapping of trust failures and the exact error texts have tests of
 * their own.
 */
#include "protocol/ticket/ticket_verify.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base64.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "ticket_pki.hpp"
#include "trust/roots.hpp"

namespace tavren::protocol {

// GoogleTest finds this by argument-dependent lookup, so it stands in the error's own namespace;
// inside the unnamed one below it would not be found, and failed comparisons would lose the
// readable text.
void PrintTo(const TicketVerifyError& error, std::ostream* out) {
  *out << diagnostic_text(error);
}

namespace {

using tavren::testing::deployment_pki;
using tavren::testing::der_of;
using tavren::testing::kTestNow;
using tavren::testing::raw_r_s;
using testing::signed_ticket;
using VerifyKind = TicketVerifyError::Kind;
using Part = TicketVerifyError::Part;

// Several tests cut this text by searching for `s-1`, the `host` member and the 13-digit expiry,
// so those have to stay in it. The expiry falls in November 2023, already past at the 2030 time
// the certificate tests run at.
const std::string kSignedDescriptor =
    R"({"session":"s-1","host":"h-1","desktop":"d-1","media_token":"tok",)"
    R"("relay_endpoint":"relay.example:443","via_relay":true,"expires_at_unix_ms":1700000000000})";

std::vector<TicketBytes> deployment_roots() {
  return {der_of("root")};
}

// The error a verification ended with; a success is reported as a failure of the test.
TicketVerifyError refusal_of(const Result<VeskDescriptor>& result) {
  if (result) {
    // ADD_FAILURE records the failure without leaving the function, so a default error is returned
    // for the caller's comparison.
    ADD_FAILURE() << "the ticket verified";
    return {};
  }
  const auto* error = result.error().find<TicketVerifyError>();
  if (!error) {
    ADD_FAILURE() << "no TicketVerifyError in " << result.error().full();
    return {};
  }
  // The outer Error must show the same sentence as the typed error it carries, or the user would
  // read something other than what code branches on.
  EXPECT_EQ(result.error().message(), error->message());
  return *error;
}

TicketVerifyError verify_refusal(const SignedTicket& ticket,
                                 const std::vector<TicketBytes>& roots = deployment_roots()) {
  return refusal_of(verify_signed_ticket(ticket, roots, kTestNow));
}

TEST(VerifySignedTicket, YieldsTheSignedDescriptor) {
  auto direct = verify_signed_ticket(signed_ticket("signer", kSignedDescriptor), deployment_roots(),
                                     kTestNow);
  ASSERT_THAT(direct, ::tavren::testing::IsOk());
  // Parsing the same text without a signature gives the expected value, so verification must
  // neither drop nor alter a field.
  EXPECT_EQ(*direct, *parse_descriptor_json(kSignedDescriptor));

  // Intermediates in any order, unusable roots skipped.
  const SignedTicket below = signed_ticket("signer-below-intermediate", kSignedDescriptor,
                                           {"plain-intermediate", "ticket-intermediate"});
  const std::vector<TicketBytes> roots{TicketBytes{1, 2, 3}, der_of("root")};
  auto via = verify_signed_ticket(below, roots, kTestNow);
  ASSERT_THAT(via, ::tavren::testing::IsOk());
  EXPECT_EQ(via->session, "s-1");
}

TEST(VerifySignedTicket, AnExpiredTicketStillVerifies) {
  std::string expired = kSignedDescriptor;
  // 13 is the length of the old number. The new expiry is one millisecond after the epoch, and it
  // comes back unchanged: refusing an expired ticket is not part of verification.
  expired.replace(expired.find("1700000000000"), 13, "1");
  auto d = verify_signed_ticket(signed_ticket("signer", expired), deployment_roots(), kTestNow);
  ASSERT_THAT(d, ::tavren::testing::IsOk());
  EXPECT_EQ(d->expires_at_unix_ms, 1u);
}

TEST(VerifySignedTicket, AlgorithmAndDecodingRefusals) {
  const SignedTicket good = signed_ticket("signer", kSignedDescriptor);
  // Each call changes its own copy of `good`, so one case cannot leak into the next. Verification
  // runs while the `cases` array is being built; the loop further down just compares.
  auto with = [&](auto change) {
    SignedTicket t = good;
    change(t);
    return verify_refusal(t);
  };
  // Rows with two faults settle the order of the checks: algorithm, then payload, then signature,
  // then chain. `YWJjZA` would decode to "abcd" but lacks its `==`, which chain entries require,
  // while the payload and signature rows fail for having padding. An empty chain counts as
  // damaged, and so does one bad entry behind a good signer.
  const struct {
    const char* what;
    TicketVerifyError refusal;
  } cases[] = {
      {"lower-case alg", with([](SignedTicket& t) { t.alg = "es256"; })},
      {"alg and payload", with([](SignedTicket& t) { t.alg = "RS256", t.payload = "!"; })},
      {"payload and signature", with([](SignedTicket& t) { t.payload = "a=", t.sig = "!"; })},
      {"padded payload", with([](SignedTicket& t) { t.payload += "=="; })},
      {"padded signature", with([](SignedTicket& t) { t.sig += "="; })},
      {"signature and chain", with([](SignedTicket& t) { t.sig = "+", t.chain = {}; })},
      {"chain entry without padding", with([](SignedTicket& t) { t.chain[0] = "YWJjZA"; })},
      {"empty chain", with([](SignedTicket& t) { t.chain.clear(); })},
      {"broken intermediate", with([](SignedTicket& t) { t.chain.push_back("AAA"); })},
  };
  // Matched to `cases` by position, so a row added to one array needs its partner at the same
  // index in the other.
  const TicketVerifyError expected[] = {
      TicketVerifyError::unsupported_algorithm("es256"),
      TicketVerifyError::unsupported_algorithm("RS256"),
      TicketVerifyError::damaged(Part::Payload),
      TicketVerifyError::damaged(Part::Payload),
      TicketVerifyError::damaged(Part::Signature),
      TicketVerifyError::damaged(Part::Signature),
      TicketVerifyError::damaged(Part::CertificateChain),
      TicketVerifyError::damaged(Part::CertificateChain),
      TicketVerifyError::damaged(Part::CertificateChain),
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].refusal, expected[i]) << cases[i].what;
  }
}

TEST(VerifySignedTicket, DecodingComesBeforeTheRoots) {
  SignedTicket t = signed_ticket("signer", kSignedDescriptor);
  // The ticket has two faults at once, an empty chain and no roots to check against. Reporting the
  // chain shows that the ticket is decoded before the roots are looked at.
  t.chain.clear();
  EXPECT_EQ(verify_refusal(t, {}), TicketVerifyError::damaged(Part::CertificateChain));
}

TEST(VerifySignedTicket, NoUsableRoot) {
  const SignedTicket t = signed_ticket("signer", kSignedDescriptor);
  const auto none =
      TicketVerifyError::no_trusted_deployment("none of the trusted roots could be read");
  // No roots at all and roots that are all unreadable end in the same error. The bytes 0x30 0x00
  // are a well-formed but empty DER sequence, so they get past a mere check of the encoding and
  // still are no certificate.
  EXPECT_EQ(verify_refusal(t, {}), none);
  EXPECT_EQ(verify_refusal(t, {TicketBytes{0x30, 0x00}, TicketBytes{}}), none);
  EXPECT_EQ(none.message(),
            "This machine trusts no deployment, so the ticket cannot be checked: none of the "
            "trusted roots could be read");
}

TEST(VerifySignedTicket, SignerPathRefusals) {
  SignedTicket not_a_certificate = signed_ticket("signer", kSignedDescriptor);
  // The entry is proper base64, so decoding passes and the fault surfaces when the certificate is
  // parsed: the signer is untrusted, the chain not damaged.
  not_a_certificate.chain[0] = platform::base64_encode("not a certificate");
  // Two errors divide these cases. A path that cannot be built or is out of its dates gives
  // `untrusted_signer` with the failure's name and details; a path whose certificates lack the
  // ticket-signing purpose gives `not_allowed_to_sign`. The purpose is demanded of intermediates
  // too, as the last row shows. The `time` in the two date texts is `kTestNow`, so changing that
  // constant changes these strings.
  const struct {
    const char* what;
    SignedTicket ticket;
    TicketVerifyError refusal;
  } cases[] = {
      {"garbage signer", not_a_certificate, TicketVerifyError::untrusted_signer("BadDer")},
      {"other deployment", signed_ticket("foreign-signer", kSignedDescriptor),
       TicketVerifyError::untrusted_signer("UnknownIssuer")},
      {"intermediate missing", signed_ticket("signer-below-intermediate", kSignedDescriptor),
       TicketVerifyError::untrusted_signer("UnknownIssuer")},
      {"expired signer", signed_ticket("expired-signer", kSignedDescriptor),
       TicketVerifyError::untrusted_signer(
           "CertExpired { time: 2030-06-01T00:00:00Z, not_after: 2002-01-01T00:00:00Z }")},
      {"early signer", signed_ticket("not-yet-valid-signer", kSignedDescriptor),
       TicketVerifyError::untrusted_signer(
           "CertNotValidYet { time: 2030-06-01T00:00:00Z, not_before: 2040-01-01T00:00:00Z }")},
      {"CA as signer", signed_ticket("ca-signer", kSignedDescriptor),
       TicketVerifyError::untrusted_signer("CaUsedAsEndEntity")},
      {"no purposes", signed_ticket("signer-without-eku", kSignedDescriptor),
       TicketVerifyError::not_allowed_to_sign()},
      {"other purposes only", signed_ticket("signer-server-auth-only", kSignedDescriptor),
       TicketVerifyError::not_allowed_to_sign()},
      {"intermediate without the purpose",
       signed_ticket("signer-below-plain-intermediate", kSignedDescriptor, {"plain-intermediate"}),
       TicketVerifyError::not_allowed_to_sign()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify_refusal(c.ticket), c.refusal) << c.what;
  }
}

TEST(VerifySignedTicket, SignatureRefusals) {
  const SignedTicket good = signed_ticket("signer", kSignedDescriptor);

  SignedTicket changed = good;
  std::string tampered = kSignedDescriptor;
  // `find` yields the index of the `s`, and two further on is the digit, so the session becomes
  // `s-2`. The payload still decodes and is valid JSON; nothing but the signature can reveal the
  // change.
  tampered[tampered.find("s-1") + 2] = '2';
  changed.payload = platform::base64url_encode(tampered);

  SignedTicket raw = good;
  // The same signature numbers in the fixed-width form instead of DER. Accepting both would give
  // one signature two spellings.
  raw.sig = platform::base64url_encode(raw_r_s(*platform::base64url_decode(good.sig)));

  SignedTicket other_key = good;
  // This signature covers the very same bytes, but the chain still names `signer`, whose key did
  // not make it.
  other_key.sig = signed_ticket("signer-below-intermediate", kSignedDescriptor).sig;

  SignedTicket empty_sig = good;
  // Empty text is valid base64 for zero bytes, so this passes decoding and ends as a mismatch, not
  // as a damaged signature.
  empty_sig.sig.clear();

  // The first entry has to spell out `std::pair`, since the element type is deduced from it. The
  // last two tickets still claim ES256 and their certificates pass the path checks; their key type
  // is turned down at the signature step.
  for (const auto& [what, ticket] :
       {std::pair{"one byte changed", changed},
        {"raw r||s", raw},
        {"another key's signature", other_key},
        {"empty signature", empty_sig},
        {"P-384 signer", signed_ticket("p384-signer", kSignedDescriptor)},
        {"Ed25519 signer", signed_ticket("ed25519-signer", kSignedDescriptor)}}) {
    EXPECT_EQ(verify_refusal(ticket), TicketVerifyError::signature_mismatch()) << what;
  }
}

TEST(VerifySignedTicket, TheEarliestFaultIsReported) {
  SignedTicket unsigned_ok_path = signed_ticket("signer-without-eku", kSignedDescriptor);
  // The added space leaves the JSON readable but breaks the signature. The signer's lacking
  // purpose is still what is reported, so the path is judged before the signature.
  unsigned_ok_path.payload = platform::base64url_encode(kSignedDescriptor + " ");
  EXPECT_EQ(verify_refusal(unsigned_ok_path), TicketVerifyError::not_allowed_to_sign());

  SignedTicket foreign = signed_ticket("foreign-signer", "{}");
  // `AAAA` decodes to three zero bytes, which gets past decoding. Neither that signature nor the
  // incomplete descriptor `{}` is reported, because the unknown issuer comes first.
  foreign.sig = "AAAA";
  EXPECT_EQ(verify_refusal(foreign), TicketVerifyError::untrusted_signer("UnknownIssuer"));

  // Every field that verification reads is now wrong and there are no roots either; the algorithm
  // is the first thing checked.
  SignedTicket everything = foreign;
  everything.alg = "none";
  everything.payload = "=";
  everything.chain = {"*"};
  EXPECT_EQ(verify_refusal(everything, {}), TicketVerifyError::unsupported_algorithm("none"));
}

TEST(VerifySignedTicket, ASignedPayloadThatIsNoDescriptorIsDamaged) {
  std::string without_host = kSignedDescriptor;
  // 13 is the length of the `host` member with its trailing comma, so the rest stays valid JSON
  // that lacks a required field.
  without_host.erase(without_host.find(R"("host":"h-1",)"), 13);
  // Each payload is signed properly, so verification gets as far as parsing it. The cases are a
  // missing field, trailing text, a byte order mark, an escape JSON does not know (the raw string
  // holds a backslash and an `x`, not the byte 0xff) and nothing at all. All are reported like a
  // payload that does not decode.
  for (const std::string& payload :
       {without_host, kSignedDescriptor + " x", std::string("\xef\xbb\xbf") + kSignedDescriptor,
        std::string(R"({"session":"\xff"})"), std::string()}) {
    EXPECT_EQ(verify_refusal(signed_ticket("signer", payload)),
              TicketVerifyError::damaged(Part::Payload))
        << payload;
  }
}

TEST(TicketSignedBytes, DomainZeroThenPayload) {
  const TicketBytes payload{'{', '}'};
  // The separator is the byte 0, not the digit. These bytes are what a signer has to sign, so any
  // change to the prefix makes existing signatures fail to match.
  const TicketBytes expected{'t', 'a', 'v', 'r', 'e', 'n', '-', 't', 'i',
                             'c', 'k', 'e', 't', '/', '1', 0,   '{', '}'};
  EXPECT_EQ(ticket_signed_bytes(payload), expected);
}

TEST(TicketDecoders, UrlSafeWithoutPadding) {
  // "{}" is "e30"; three bytes "abc" are "YWJj"; 0xfb 0xff is "-_8".
  const struct {
    const char* text;
    std::optional<TicketBytes> bytes;
  } cases[] = {
      {"", TicketBytes{}},
      {"e30", TicketBytes{'{', '}'}},
      {"YWJj", TicketBytes{'a', 'b', 'c'}},
      {"-_8", TicketBytes{0xfb, 0xff}},
      {"e30=", std::nullopt},  // padding
      {"YW=j", std::nullopt},
      {"=", std::nullopt},
      {"+/8", std::nullopt},  // standard alphabet
      {"e3 0", std::nullopt},
      {"e30\n", std::nullopt},
      {"e3%30", std::nullopt},
      {"YWJjZ", std::nullopt},  // length 1 modulo 4
      {"Z", std::nullopt},
      {"e31", std::nullopt},  // leftover bits
      {"YQ", TicketBytes{'a'}},
      {"YR", std::nullopt},
  };
  for (const auto& c : cases) {
    // The payload and signature decoders have to agree on every row.
    EXPECT_EQ(decode_ticket_payload(c.text), c.bytes) << c.text;
    EXPECT_EQ(decode_ticket_signature(c.text), c.bytes) << c.text;
  }
}

TEST(TicketDecoders, ChainEntriesStandardWithCanonicalPadding) {
  using Chain = std::vector<std::string>;
  using Decoded = std::optional<std::vector<TicketBytes>>;
  // Decoding takes an empty chain as an empty list; it is `verify_signed_ticket` that refuses it.
  EXPECT_EQ(decode_ticket_chain(Chain{}), Decoded(std::vector<TicketBytes>{}));
  EXPECT_EQ(decode_ticket_chain(Chain{"YWJj", "YQ==", "+/8="}),
            Decoded({{'a', 'b', 'c'}, {'a'}, {0xfb, 0xff}}));
  for (const char* entry : {"YQ", "YQ=", "YQ===", "YWJj=", "-_8=", "YR==", "YWI=\n",
                            " YQ==", "YQ==YQ==", "YW=j", "Y", "YWJjZ"}) {
    EXPECT_EQ(decode_ticket_chain(Chain{entry}), std::nullopt) << entry;
    // One bad entry voids the whole chain, even after a good one, so no partly decoded list comes
    // back.
    EXPECT_EQ(decode_ticket_chain(Chain{"YWJj", entry}), std::nullopt) << entry;
  }
}

TEST(MapTicketTrustError, OnlyTheMissingPurposeMeansNotAllowed) {
  using trust::PathFailure;
  using trust::PathFailureKind;
  EXPECT_EQ(map_ticket_trust_error(PathFailure{PathFailureKind::RequiredEkuNotFound, {}}),
            TicketVerifyError::not_allowed_to_sign());
  EXPECT_EQ(map_ticket_trust_error(PathFailure{PathFailureKind::RequiredEkuNotFoundContext, {}}),
            TicketVerifyError::not_allowed_to_sign());
  // An empty purpose extension is a malformed certificate rather than a missing purpose, so it
  // falls on the untrusted side with the failure's name as its text.
  EXPECT_EQ(map_ticket_trust_error(PathFailure{PathFailureKind::EmptyEkuExtension, {}}),
            TicketVerifyError::untrusted_signer("EmptyEkuExtension"));
  // When a failure has details, they follow its name after one space.
  EXPECT_EQ(map_ticket_trust_error(
                PathFailure{PathFailureKind::UnsupportedSignatureAlgorithmContext, "{ x: 1 }"}),
            TicketVerifyError::untrusted_signer("UnsupportedSignatureAlgorithmContext { x: 1 }"));
}

TEST(TicketVerifyError, Sentences) {
  EXPECT_EQ(TicketVerifyError::unsupported_algorithm("es256").message(),
            "That ticket is signed with an algorithm (es256) this copy of Tavren does not "
            "accept. Update Tavren.");
  EXPECT_EQ(TicketVerifyError::damaged(Part::Payload).message(),
            "That ticket's payload is damaged. Connect again from the portal.");
  EXPECT_EQ(TicketVerifyError::damaged(Part::Signature).message(),
            "That ticket's signature is damaged. Connect again from the portal.");
  EXPECT_EQ(TicketVerifyError::damaged(Part::CertificateChain).message(),
            "That ticket's certificate chain is damaged. Connect again from the portal.");
  EXPECT_EQ(TicketVerifyError::no_trusted_deployment("why").message(),
            "This machine trusts no deployment, so the ticket cannot be checked: why");
  EXPECT_EQ(TicketVerifyError::untrusted_signer("UnknownIssuer").message(),
            "That ticket was not signed by a deployment this machine trusts (UnknownIssuer). If "
            "it came from your portal, add that deployment in Tavren (Settings, Deployments).");
  EXPECT_EQ(TicketVerifyError::not_allowed_to_sign().message(),
            "That ticket was signed by a certificate that is not allowed to sign tickets, so it "
            "did not come from a portal. Do not open it.");
  EXPECT_EQ(TicketVerifyError::signature_mismatch().message(),
            "That ticket's signature does not match its contents: it was changed after the "
            "portal signed it. Do not open it.");

  EXPECT_EQ(diagnostic_text(TicketVerifyError::damaged(Part::CertificateChain)),
            R"(Damaged("certificate chain"))");
  // The algorithm here is the three characters a"b. The name is taken from the ticket, so the
  // diagnostic escapes the quote to keep it from ending the quoted text early.
  EXPECT_EQ(diagnostic_text(TicketVerifyError::unsupported_algorithm("a\"b")),
            R"(UnsupportedAlgorithm("a\"b"))");
  EXPECT_EQ(diagnostic_text(TicketVerifyError::signature_mismatch()), "SignatureMismatch");
  EXPECT_EQ(diagnostic_text(TicketVerifyError::not_allowed_to_sign()), "NotAllowedToSign");
}

// The machine's deployment root file, named by TAVREN_TLS_ROOTS.
class CheckTicketSignature : public ::testing::Test {
 protected:
  CheckTicketSignature() {
    // Shields the tests from the machine they run on: the other root variable is cleared, and the
    // settings path names a file that is not created.
    env_.unset("VESK_TLS_ROOTS").set("TAVREN_SETTINGS_FILE", (dir_ / "none.toml").string());
  }
  // Needed before a test checks a ticket; a test that wants an absent file sets the variable
  // itself.
  void use_root_file(const std::string& name, const std::string& text) {
    env_.set("TAVREN_TLS_ROOTS", dir_.write(name, text).string());
  }

  tavren::testing::TempDir dir_;
  // Declared after `dir_` and so destroyed before it, while the directory its values point into
  // still exists.
  tavren::testing::ScopedEnv env_;
};

TEST_F(CheckTicketSignature, VerifiesAgainstTheRootFileNow) {
  // The root that signed the ticket comes second, so the whole file has to be read, not just its
  // first certificate.
  use_root_file("ca.pem", deployment_pki()["foreign-root"].pem + deployment_pki()["root"].pem);
  auto d = check_ticket_signature(signed_ticket("signer", kSignedDescriptor));
  ASSERT_THAT(d, ::tavren::testing::IsOk());
  EXPECT_EQ(d->host, "h-1");
  EXPECT_EQ(
      refusal_of(check_ticket_signature(signed_ticket("signer-without-eku", kSignedDescriptor))),
      TicketVerifyError::not_allowed_to_sign());
}

TEST_F(CheckTicketSignature, AMissingRootFileRefusesEveryTicket) {
  env_.set("TAVREN_TLS_ROOTS", (dir_ / "missing.pem").string());
  // Loading the roots directly yields the reason text, so the expected error follows the loader's
  // wording instead of repeating it.
  const auto reason = trust::parse_trust_roots();
  ASSERT_FALSE(reason);
  // With explicit roots a bad algorithm is reported ahead of everything else. Here the roots are
  // loaded before the ticket is looked at, so the unreadable file hides even that fault.
  SignedTicket bad_alg = signed_ticket("signer", kSignedDescriptor);
  bad_alg.alg = "es256";
  for (const SignedTicket& ticket : {signed_ticket("signer", kSignedDescriptor), bad_alg}) {
    const TicketVerifyError refusal = refusal_of(check_ticket_signature(ticket));
    EXPECT_EQ(refusal, TicketVerifyError::no_trusted_deployment(reason.error().full()));
    // The user has to learn which file could not be read, so its name must survive into the error.
    EXPECT_NE(refusal.text.find("missing.pem"), std::string::npos) << refusal.text;
  }
}

TEST_F(CheckTicketSignature, ARootFileWithoutUsableRootsIsNoDeployment) {
  // The file can be read but holds no certificate, which ends in the same error as an empty list
  // of roots.
  use_root_file("ca.pem", "no certificates here\n");
  EXPECT_EQ(refusal_of(check_ticket_signature(signed_ticket("signer", kSignedDescriptor))),
            TicketVerifyError::no_trusted_deployment("none of the trusted roots could be read"));
}

TEST(TicketVerifyErrorChain, StaysRecognisableUnderContext) {
  SignedTicket t = signed_ticket("signer", kSignedDescriptor);
  t.alg = "HS256";
  Error error = verify_signed_ticket(t, deployment_roots(), kTestNow).error();
  // Context changes what the error says, not the detail it carries, so callers further up can
  // still branch on the kind.
  error.context("opening the ticket");
  ASSERT_NE(error.find<TicketVerifyError>(), nullptr);
  EXPECT_EQ(error.find<TicketVerifyError>()->kind, VerifyKind::UnsupportedAlgorithm);
}

}  // namespace
}  // namespace tavren::protocol
