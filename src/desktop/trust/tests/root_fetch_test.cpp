#include "desktop/trust/root_fetch.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "build_info/build_info.hpp"
#include "peers/fake_portal.hpp"
#include "peers/fake_portal_roots.hpp"
#include "support/result_matchers.hpp"

namespace tavren::desktop::trust {
namespace {

using namespace std::chrono_literals;
using tavren::testing::FakePortal;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using tavren::testing::padded_to;
using tavren::testing::PortalReply;
using tavren::testing::PortalRootFiles;
using tavren::testing::PortalScenario;
using tavren::testing::serving_ca_pem;
using tavren::testing::text_reply;

constexpr std::string_view kHttpsOnly =
    "Tavren fetches a deployment's root over HTTPS only, so that the fetch itself is verified. "
    "Use an https:// address.";

TEST(RootFileAddress, FromWhatWasTyped) {
  struct Case {
    const char* typed;
    const char* outcome;  // the address, or the sentence
  };
  const Case cases[] = {
      {"  portal.example  ", "https://portal.example/ca.pem"},
      {"portal.example:8443/some/path?q=1#top", "https://portal.example:8443/ca.pem"},
      {"https://Portal.Example:443/", "https://portal.example/ca.pem"},
      {"https://[::1]:8443", "https://[::1]:8443/ca.pem"},
      {"   ", "Type the portal's address, like portal.example.com."},
      {"http://portal.example", kHttpsOnly.data()},
      {"ftp://portal.example", kHttpsOnly.data()},
      {"https://ada@portal.example", "Leave any user name or password out of the address."},
      {"https://:secret@portal.example", "Leave any user name or password out of the address."},
      {"https://portal.example:99999", "That is not an address: invalid port number."},
  };
  for (const Case& c : cases) {
    auto address = root_file_address(c.typed);
    EXPECT_EQ(address.ok() ? *address : address.error().full(), c.outcome) << c.typed;
  }
}

// One portal for the suite: its certificates take a while to make.
class RootFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    portal_ = new FakePortal();
    files_ = new PortalRootFiles();
  }
  static void TearDownTestSuite() {
    delete portal_;
    delete files_;
  }

  static portal::TransportLimits limits() {
    portal::TransportLimits limits = root_fetch_limits();
    limits.ca_file = portal_->ca_file();
    return limits;
  }
  static std::string ca_pem_address() { return portal_->address() + "/ca.pem"; }
  // The sentence of a failed fetch, or "ok: <subjects>".
  static std::string fetch(PortalScenario scenario,
                           const portal::TransportLimits& bounds = limits()) {
    portal_->reset(std::move(scenario));
    auto fetched = fetch_deployment_root(portal_->address(), bounds);
    if (!fetched.ok()) return fetched.error().full();
    EXPECT_EQ(fetched->source, ca_pem_address());
    std::string subjects = "ok: ";
    for (const auto& certificate : fetched->certificates) {
      if (&certificate != &fetched->certificates.front()) subjects += " | ";
      subjects += certificate.subject;
    }
    return subjects;
  }

  static FakePortal* portal_;
  static PortalRootFiles* files_;
};

FakePortal* RootFetchTest::portal_ = nullptr;
PortalRootFiles* RootFetchTest::files_ = nullptr;

TEST_F(RootFetchTest, AsksForCaPemAtTheRootOfTheHost) {
  portal_->reset(serving_ca_pem(files_->root().pem));
  auto fetched = fetch_deployment_root(
      fmt::format(" {}/portal/login?next=1#top ", portal_->address()), limits());
  ASSERT_THAT(fetched, IsOk());
  EXPECT_EQ(fetched->source, ca_pem_address());
  ASSERT_EQ(fetched->certificates.size(), 1u);
  EXPECT_EQ(fetched->certificates[0].der, files_->root().der);
  const auto requests = portal_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/ca.pem");
  EXPECT_EQ(requests[0].header("User-Agent"), "tavren/" + build_info::build_info().version);
}

TEST_F(RootFetchTest, EveryVariantOfTheFile) {
  const std::string a = ca_pem_address();
  const std::string root = files_->root().pem;
  std::string not_utf8 = root + "# \xC3\x28\n";
  struct Case {
    const char* what;
    PortalScenario scenario;
    std::string outcome;
  };
  const Case cases[] = {
      {"a redirect", serving_ca_pem(testing::redirect_reply(portal_->address() + "/other", 301)),
       a + " answered with a redirect (301 Moved Permanently). Tavren does not follow it, "
           "because the address you typed is the one being trusted."},
      {"not there", PortalScenario(), a + " answered 404 Not Found. Is this the portal's address?"},
      {"a status without a phrase", serving_ca_pem(text_reply(root, 299, "text/plain")),
       "ok: CN=Example Deployment Root"},
      {"an unknown error status", serving_ca_pem(text_reply(root, 599, "text/plain")),
       a + " answered 599 <unknown status code>. Is this the portal's address?"},
      {"65,536 bytes", serving_ca_pem(padded_to(root, 65'536)), "ok: CN=Example Deployment Root"},
      {"65,537 bytes", serving_ca_pem(padded_to(root, 65'537)),
       a + " is too large to be a certificate."},
      {"a flood", serving_ca_pem(testing::oversized_reply(4'000'000)),
       a + " is too large to be a certificate."},
      {"not UTF-8", serving_ca_pem(not_utf8), a + " is not a certificate file."},
      {"empty", serving_ca_pem(""), "There is no certificate in it."},
      {"a byte order mark", serving_ca_pem("\xEF\xBB\xBF" + root),
       "There is no certificate in it."},
      {"CRLF", serving_ca_pem(root.substr(0, 27) + "\r\n" + root.substr(28)),
       "ok: CN=Example Deployment Root"},
      {"a key only", serving_ca_pem(files_->private_key_pem()), "There is no certificate in it."},
      {"a leaf first", serving_ca_pem(files_->leaf().pem + root),
       "CN=portal.example is not a certificate authority, so it cannot be a deployment's root."},
      {"expired", serving_ca_pem(files_->expired().pem),
       "CN=Old Root is outside its validity period (it ends 2021-01-01T00:00:00Z)."},
      {"not yet valid", serving_ca_pem(files_->not_yet_valid().pem),
       "CN=Future Root is outside its validity period (it ends 2095-01-01T00:00:00Z)."},
      {"no basic constraints", serving_ca_pem(files_->no_basic_constraints_pem()),
       "CN=Unconstrained Root is not a certificate authority, so it cannot be a deployment's "
       "root."},
      {"a multi-valued name", serving_ca_pem(files_->multi_valued_rdn_pem()),
       "ok: C=GB, OU=Ops + O=Example, CN=Multi Root"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fetch(c.scenario), c.outcome) << c.what;
  }
  // The redirect's target was never asked for.
  fetch(serving_ca_pem(testing::redirect_reply(portal_->address() + "/other", 302)));
  EXPECT_EQ(portal_->requests().size(), 1u);
}

TEST_F(RootFetchTest, TransportFailures) {
  const std::string a = ca_pem_address();
  const std::string root = files_->root().pem;

  // The system's store does not know the test portal's CA: no request is made.
  EXPECT_THAT(fetch(serving_ca_pem(root), root_fetch_limits()),
              ::testing::StartsWith("Could not fetch " + a + ": error sending request for url (" +
                                    a + "): "));
  EXPECT_TRUE(portal_->requests().empty());

  portal::TransportLimits quick = limits();
  quick.head_timeout = 1500ms;  // the TLS handshake under sanitizers on a loaded machine fits
  quick.body_timeout = 1000ms;
  EXPECT_THAT(fetch(serving_ca_pem(testing::stall_before_head()), quick),
              ::testing::AllOf(::testing::StartsWith("Could not fetch " + a + ": "),
                               ::testing::EndsWith("operation timed out")));
  EXPECT_EQ(fetch(serving_ca_pem(testing::stall_in_body(root.substr(0, 40))), quick),
            "Could not read " + a + ": operation timed out");

  // A head late in the time allowed and then a body that never ends: the deadline is one for
  // the whole fetch, not one for the head and a fresh one for the body.
  portal::TransportLimits whole = limits();
  // The handshake under sanitizers on a loaded machine may take seconds before the head.
  whole.whole_timeout = whole.head_timeout = whole.body_timeout = 6000ms;
  PortalReply late = testing::stall_in_body(root.substr(0, 40));
  late.head_after = 2500ms;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch(serving_ca_pem(late), whole), "Could not read " + a + ": operation timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 7500ms);  // not 2.5 s + 6 s
  EXPECT_EQ(root_fetch_limits().whole_timeout, std::chrono::milliseconds(10'000));

  portal::TransportLimits broken = limits();
  broken.ca_file = "/nonexistent/ca.pem";
  EXPECT_THAT(fetch(serving_ca_pem(root), broken),
              ::testing::StartsWith("Could not start the system's certificate check: "));

  EXPECT_THAT(fetch_deployment_root("https://127.0.0.1:1", limits()),
              HasError("Could not fetch https://127.0.0.1:1/ca.pem: error sending request"));
}

}  // namespace
}  // namespace tavren::desktop::trust
