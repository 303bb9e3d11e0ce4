// The Deployments tab of the real launcher: a removal takes two clicks and rewrites the
// trust list without that entry, and a list that cannot be read is shown as an error and
// left as it is.

#include <algorithm>
#include <cctype>
#include <string>

#include "desktop/window/tests/pages_window_fixture.hpp"
#include "peers/fake_portal_roots.hpp"

namespace tavren::desktop {
namespace {

using tavren::testing::read_whole_file;

constexpr int kDeploymentsTabX = 91, kDeploymentsTabY = 385;
constexpr int kSecondRemoveX = 993, kSecondRemoveY = 429;
// With the question showing, "Remove" stands left of "Keep".
constexpr int kConfirmX = 920;

const std::string kHeader =
    "# Tavren's trusted deployment roots, one certificate per entry.\n"
    "# Tavren manages this file: add and remove entries in Tavren (Settings, Deployments)\n"
    "# or with `tavren --trust <portal>` and `tavren --untrust <fingerprint>`.\n"
    "# Only the certificates count. These comments, including each SHA-256 line,\n"
    "# are notes for people and are never used to decide anything.\n";

class DeploymentsTabWindowTest : public PagesWindowTest {
 protected:
  // "ab:cd:...", the display form of a certificate's SHA-256, from openssl.
  std::string fingerprint(const std::string& pem) {
    const auto file = dir_.write("cert.pem", pem);
    std::string out =
        tool({"openssl", "x509", "-in", file.string(), "-noout", "-fingerprint", "-sha256"});
    out = out.substr(out.find('=') + 1);
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
  }

  std::string entry(const std::string& host, const std::string& subject, const std::string& pem) {
    return "\n# Source: https://" + host +
           "/ca.pem\n# Added: 2026-12-01T10:00:00Z\n# Subject: " + subject +
           "\n# SHA-256: " + fingerprint(pem) + "\n" + pem;
  }

  void open_deployments() {
    ASSERT_TRUE(keys_until_white({"ctrl+comma"}, kDeploymentsTabX + 100, kDeploymentsTabY + 70))
        << log();
    click(kDeploymentsTabX, kDeploymentsTabY);
  }

  tavren::testing::PortalRootFiles roots_;
};

TEST_F(DeploymentsTabWindowTest, ARemovalAsksFirstThenRewritesTheListWithoutIt) {
  const std::string first = entry("a.example", "CN=Example Deployment Root", roots_.root().pem);
  const std::string second = entry("b.example", "CN=Second Root", roots_.second_root().pem);
  write_file(trust_file(), kHeader + first + second);
  start_launcher();
  open_deployments();
  click(kSecondRemoveX, kSecondRemoveY);
  shoot("deployments-question");
  EXPECT_EQ(read_whole_file(trust_file()), kHeader + first + second) << "one click only asks";
  click(kConfirmX, kSecondRemoveY);
  EXPECT_TRUE(file_becomes(trust_file(), kHeader + first));
  shoot("deployments-removed");
}

TEST_F(DeploymentsTabWindowTest, AnUnreadableListIsShownAsAnErrorAndLeftAlone) {
  const std::string unreadable = kHeader + "\xff\xfe not text\n";
  write_file(trust_file(), unreadable);
  start_launcher();
  open_deployments();
  // The error stands where the list would, so no "Remove" button is there to press.
  click(kSecondRemoveX, kSecondRemoveY - 97);
  shoot("deployments-unreadable");
  EXPECT_EQ(read_whole_file(trust_file()), unreadable);
}

}  // namespace
}  // namespace tavren::desktop
