#include "desktop/trust/root_certificates.hpp"

#include <gtest/gtest.h>

#include "client_settings/trust_list.hpp"
#include "desktop/trust/pem_walk.hpp"
#include "peers/fake_portal_roots.hpp"
#include "support/result_matchers.hpp"

namespace tavren::desktop::trust {
namespace {

using tavren::testing::HasError;
using tavren::testing::IsOk;
using tavren::testing::PortalRootFiles;

constexpr int64_t kNow = 1906502400;         // 2030-06-01T00:00:00Z
constexpr int64_t kRootBegins = 1577836800;  // 2020-01-01T00:00:00Z
constexpr int64_t kRootEnds = 4102444799;    // 2099-12-31T23:59:59Z
constexpr const char* kRootSubject = "CN=Example Deployment Root";

PortalRootFiles& files() {
  static PortalRootFiles files;
  return files;
}

std::string crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The sentence a reading ends with, or "ok: <subjects>".
std::string outcome(std::string_view text, int64_t now = kNow) {
  auto read = read_root_certificates(text, now);
  if (!read.ok()) return read.error().full();
  std::string subjects = "ok: ";
  for (const auto& certificate : *read) {
    if (&certificate != &read->front()) subjects += " | ";
    subjects += certificate.subject;
  }
  return subjects;
}

TEST(ReadRootCertificates, KeepsWhatTheListNeeds) {
  auto read = read_root_certificates(files().root().pem, kNow);
  ASSERT_THAT(read, IsOk());
  ASSERT_EQ(read->size(), 1u);
  const FetchedCertificate& root = read->front();
  EXPECT_EQ(root.subject, kRootSubject);
  EXPECT_EQ(root.der, files().root().der);
  EXPECT_EQ(root.sha256, client_settings::sha256_hex(files().root().der));
  EXPECT_EQ(root.valid_until, "2099-12-31T23:59:59Z");

  auto lasting = read_root_certificates(files().forever().pem, kNow);
  ASSERT_THAT(lasting, IsOk());
  EXPECT_EQ(lasting->front().valid_until, "9999-12-31T23:59:59Z");
}

TEST(ReadRootCertificates, SubjectInCertificateOrderWithMultiValuedNames) {
  // GnuTLS's own text would be "CN=Multi Root,O=Example+OU=Ops,C=GB".
  EXPECT_EQ(outcome(files().multi_valued_rdn_pem()), "ok: C=GB, OU=Ops + O=Example, CN=Multi Root");
}

TEST(ReadRootCertificates, TheTextsQuirks) {
  const std::string root = files().root().pem;
  const std::string second = files().second_root().pem;
  const std::string key = files().private_key_pem();
  struct Case {
    const char* what;
    std::string text;
    std::string outcome;
  };
  const Case cases[] = {
      {"two roots in order", root + "between\n" + second,
       "ok: CN=Example Deployment Root | CN=Second Root"},
      {"CRLF line ends", crlf(root + second), "ok: CN=Example Deployment Root | CN=Second Root"},
      {"a key block is passed over", key + root, "ok: CN=Example Deployment Root"},
      {"a key alone", key, "There is no certificate in it."},
      {"empty", "", "There is no certificate in it."},
      // The BEGIN line then does not start with the marker, so the block is never seen.
      {"a byte order mark", "\xEF\xBB\xBF" + root, "There is no certificate in it."},
      {"a label read up to its first dash",
       "-----BEGIN CERTIFICATE-LIKE-----" + root.substr(root.find('\n')),
       "ok: CN=Example Deployment Root"},
      {"no END line", root.substr(0, root.find("-----END")),
       "That is not a certificate file: incomplete PEM."},
      {"a BEGIN line without closing dashes", "-----BEGIN CERTIFICATE\n" + root,
       "That is not a certificate file: invalid header."},
      {"body lines keep leading blanks",
       "-----BEGIN CERTIFICATE-----\n  " + root.substr(root.find('\n') + 1),
       "That is not a certificate file: base64 decode error."},
      {"a fault after a good block ends everything",
       root + "-----BEGIN X-----\n!!\n-----END X-----\n",
       "That is not a certificate file: base64 decode error."},
      {"not DER", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
       "A certificate in it could not be read: "},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(outcome(c.text).starts_with(c.outcome)) << c.what << ": " << outcome(c.text);
  }
}

TEST(ReadRootCertificates, OnlyAuthoritiesWithinTheirValidity) {
  const std::string root = files().root().pem;
  struct Case {
    const char* what;
    std::string text;
    int64_t now;
    std::string outcome;
  };
  const Case cases[] = {
      {"a leaf first fails the file", files().leaf().pem + root, kNow,
       "CN=portal.example is not a certificate authority, so it cannot be a deployment's root."},
      {"no basic constraints", files().no_basic_constraints_pem(), kNow,
       "CN=Unconstrained Root is not a certificate authority, so it cannot be a deployment's "
       "root."},
      {"expired", files().expired().pem, kNow,
       "CN=Old Root is outside its validity period (it ends 2021-01-01T00:00:00Z)."},
      {"not yet valid", files().not_yet_valid().pem, kNow,
       "CN=Future Root is outside its validity period (it ends 2095-01-01T00:00:00Z)."},
      {"a bad one after a good one", root + files().expired().pem, kNow,
       "CN=Old Root is outside its validity period (it ends 2021-01-01T00:00:00Z)."},
      {"the first second", root, kRootBegins, std::string("ok: ") + kRootSubject},
      {"the last second", root, kRootEnds, std::string("ok: ") + kRootSubject},
      {"a second early", root, kRootBegins - 1,
       std::string(kRootSubject) +
           " is outside its validity period (it ends 2099-12-31T23:59:59Z)."},
      {"a second late", root, kRootEnds + 1,
       std::string(kRootSubject) +
           " is outside its validity period (it ends 2099-12-31T23:59:59Z)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.text, c.now), c.outcome) << c.what;
  }
}

}  // namespace
}  // namespace tavren::desktop::trust
