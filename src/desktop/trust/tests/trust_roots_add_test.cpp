/*
 * Checks how fetched certificates enter the trust list on disk and what can be verified with them
 * afterwards. The fixture points APPDATA at a temporary folder and holds a clock set by hand, so
 * that the times written to the list are known beforehand. One test carries a root the whole way:
 * added to the list, read back as PEM, then used to verify a signed ticket and a relay's
 * certificate. The last test covers the short texts made from a source and a fingerprint, and
 * needs no files.
 */
#include "desktop/trust/trust_roots_add.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "client_settings/trust_list.hpp"
#include "platform/base64.hpp"
#include "platform/clock.hpp"
#include "protocol/ticket/ticket_envelope.hpp"
#include "protocol/ticket/ticket_verify.hpp"
#include "support/deployment_pki.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "trust/roots.hpp"
#include "trust/server_checks.hpp"
#include "trust/ticket_signature.hpp"

namespace tavren::desktop::trust {
namespace {

using tavren::testing::deployment_pki;
using tavren::testing::der_of;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using tavren::testing::kTestNow;
using tavren::testing::read_whole_file;

// Just the fingerprint is computed from der. The subject and the end date are taken as given, not
// parsed, so a caller must pass a subject that fits the certificate.
FetchedCertificate certificate_of(const std::vector<uint8_t>& der, std::string subject) {
  return {std::move(subject), client_settings::sha256_hex(der), "2099-12-31T23:59:59Z", der};
}

class TrustRootsAddTest : public ::testing::Test {
 protected:
  TrustRootsAddTest() {
    env_.set("APPDATA", dir_.path().string());
    // 36000 seconds are ten hours. The added time expected below is 10:00 on 2030-06-01, so
    // kTestNow is midnight of that day.
    clock_.set_wall(std::chrono::system_clock::from_time_t(kTestNow + 36000));
  }
  std::filesystem::path list() const { return dir_ / "tavren/trusted-roots.pem"; }
  client_settings::SettingsEnv at_test_time() { return {.clock = clock_}; }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  platform::ManualClock clock_;
};

TEST_F(TrustRootsAddTest, EachCertificateOnceWithOneAddedTime) {
  const FetchedRoots roots{"https://portal.example/ca.pem",
                           {certificate_of(der_of("root"), "CN=root"),
                            certificate_of(der_of("foreign-root"), "CN=foreign-root")}};
  auto added = add_fetched_roots(roots, at_test_time());
  ASSERT_THAT(added, IsOk());
  // One flag per certificate, in the order given; false means that it was not in the list before.
  EXPECT_EQ(*added, (std::vector<bool>{false, false}));
  const auto entries = client_settings::read_trust_list(list());
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.source, "https://portal.example/ca.pem");
    EXPECT_EQ(entry.added, "2030-06-01T10:00:00Z");
  }
  EXPECT_EQ(entries[1].subject, "CN=foreign-root");

  // The second add happens an hour later. Had the entries been written anew, their time would read
  // 11:00 and the bytes would differ.
  const std::string before = read_whole_file(list());
  clock_.advance(std::chrono::hours(1));
  added = add_fetched_roots(roots, at_test_time());
  ASSERT_THAT(added, IsOk());
  EXPECT_EQ(*added, (std::vector<bool>{true, true}));
  EXPECT_EQ(read_whole_file(list()), before);
}

TEST_F(TrustRootsAddTest, FailuresAreSentences) {
  const FetchedRoots roots{"s", {certificate_of(der_of("root"), "CN=root")}};
  std::filesystem::create_directories(list());  // a folder where the list belongs
  EXPECT_THAT(add_fetched_roots(roots),
              HasError("Could not save the trust list at " + list().string() + ": "));

  // With these three unset there is no folder to derive the list's path from, so this error names
  // no path, unlike the one above.
  env_.unset("APPDATA").unset("XDG_CONFIG_HOME").unset("HOME");
  EXPECT_THAT(add_fetched_roots(roots),
              HasError("This account has no settings folder to keep a trust list in."));
}

// What the viewer does at start with the list: its blocks become the roots that tickets
// and relays are checked against.
TEST_F(TrustRootsAddTest, AnAddedRootVerifiesTicketsAndRelays) {
  // Before the first add there is no list file; it reads as no entries and gives no roots, without
  // an error.
  const std::string pem = client_settings::trust_list_pem(client_settings::read_trust_list(list()));
  EXPECT_TRUE(::tavren::trust::read_pem_roots(pem).certificates.empty());

  ASSERT_THAT(add_fetched_roots(
                  {"https://portal.example/ca.pem", {certificate_of(der_of("root"), "CN=root")}}),
              IsOk());
  const auto roots = ::tavren::trust::read_pem_roots(
      client_settings::trust_list_pem(client_settings::read_trust_list(list())));
  ASSERT_EQ(roots.certificates.size(), 1u);

  const std::string descriptor =
      R"({"session":"s-1","host":"h-1","desktop":"d-1","media_token":"tok",)"
      R"("relay_endpoint":"relay.example.test:443","via_relay":true,"expires_at_unix_ms":1})";
  // The same descriptor bytes are both encoded as the payload and signed, so a change to one side
  // alone would break the signature.
  const std::vector<uint8_t> payload(descriptor.begin(), descriptor.end());
  protocol::SignedTicket ticket;
  ticket.v = 1;
  ticket.alg = "ES256";
  ticket.payload = platform::base64url_encode(descriptor);
  // The signature covers what ticket_signed_bytes makes of the payload, not the bare payload.
  // Payload and signature use base64url, while the chain's certificates use plain base64.
  ticket.sig = platform::base64url_encode(
      deployment_pki().sign("signer", ::tavren::trust::ticket_signed_bytes(payload)));
  // The chain carries the signer alone; the root that it leads to has to come from the list.
  ticket.chain = {platform::base64_encode(der_of("signer"))};
  // The descriptor's expires_at_unix_ms is 1, far before kTestNow, and the ticket still verifies:
  // this call does not judge that field.
  auto verified = protocol::verify_signed_ticket(ticket, roots.certificates, kTestNow);
  ASSERT_THAT(verified, IsOk());
  EXPECT_EQ(verified->session, "s-1");

  auto anchors = ::tavren::trust::build_root_set("", roots.certificates);
  ASSERT_THAT(anchors, IsOk());
  // The name checked is the host of the descriptor's relay_endpoint, without its port.
  EXPECT_THAT(::tavren::trust::check_relay_certificate(der_of("relay"), {}, *anchors,
                                                       "relay.example.test", kTestNow),
              IsOk());
}

TEST(PortalHostText, TheHostOfAnHttpsSourceElseTheSource) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://portal.example/ca.pem", "portal.example"},
      {"https://portal.example:8443/ca.pem", "portal.example"},
      {"https://[::1]:8443/ca.pem", "[::1]"},
      {"/home/admin/root.pem", "/home/admin/root.pem"},
      {"http://portal.example/ca.pem", "http://portal.example/ca.pem"},
      {"unknown", "unknown"},
  };
  for (const auto& [source, host] : cases) {
    EXPECT_EQ(portal_host_text(source), host) << source;
  }
  // The short form keeps the first 8 bytes, 16 of the 64 digits, with a colon between pairs.
  EXPECT_EQ(fingerprint_text("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
            "01:23:45:67:89:ab:cd:ef");
}

}  // namespace
}  // namespace tavren::desktop::trust
