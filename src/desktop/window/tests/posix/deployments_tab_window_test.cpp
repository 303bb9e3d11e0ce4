// The Deployments tab of the real launcher: a root fetched from a portal is added only once
// the prompt is confirmed, a removal takes two clicks and rewrites the trust list without
// that entry, and a list that cannot be read is shown as an error and left as it is.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>

#include "desktop/window/tests/pages_window_fixture.hpp"
#include "peers/fake_portal.hpp"
#include "peers/fake_portal_roots.hpp"

namespace tavren::desktop {
namespace {

using tavren::testing::read_whole_file;

constexpr int kDeploymentsTabX = 91, kDeploymentsTabY = 385;
constexpr int kSecondRemoveX = 993, kSecondRemoveY = 429;
constexpr int kAddFieldX = 420, kAddFieldY = 463, kGetX = 598;
// The prompt's buttons once the page has scrolled its end into view; a check of a button
// looks at its padding, clear of its label.
constexpr int kTrustX = 289, kCancelX = 492, kPromptButtonsY = 629;
const std::string kAccent = "srgb(37,99,235)";
// A success notice with two entries listed, right of its text.
constexpr int kNoticeX = 1000, kNoticeY = 606;
const std::string kSuccessFill = "srgb(230,244,234)";
// The warning notice that stands in place of the list, right of its text.
constexpr int kErrorX = 1040, kErrorY = 318;
const std::string kWarningFill = "srgb(254,244,226)";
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

  // The block as openssl writes a certificate: base64 in lines of 64.
  std::string canonical_pem(const std::string& pem) {
    const auto file = dir_.write("cert.pem", pem);
    return tool({"openssl", "x509", "-in", file.string()});
  }

  static std::chrono::system_clock::time_point utc_seconds(const std::string& text) {
    std::tm parts{};
    std::istringstream in(text);
    in >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%SZ");
    return std::chrono::system_clock::from_time_t(::timegm(&parts));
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
    // The tab stands selected.
    ASSERT_TRUE(colour_at(kDeploymentsTabX + 100, kDeploymentsTabY + 15, "srgb(232,239,253)"))
        << shoot("no-deployments-tab");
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

// A portal's root fetched over HTTPS (the launcher's system store trusts the fake portal)
// is shown in the prompt; Cancel leaves the list alone, Trust appends the root as the list
// writes an entry, and its removal takes two clicks.
TEST_F(DeploymentsTabWindowTest, AFetchedRootIsTrustedOnlyOnceConfirmed) {
  if (!tavren::testing::can_trust_in_namespace()) GTEST_SKIP() << "no unshare or system bundle";
  tavren::testing::FakePortal portal(tavren::testing::serving_ca_pem(roots_.root().pem));
  const std::string kept = kHeader + entry("b.example", "CN=Second Root", roots_.second_root().pem);
  write_file(trust_file(), kept);
  start_launcher({}, portal.ca_pem());
  open_deployments();
  click(kAddFieldX, kAddFieldY);
  // Typed without its scheme, as a person would; Enter in the field fetches.
  type(portal.address().substr(std::string("https://").size()));
  keys({"Return"});
  // The page scrolls to the prompt's end.
  ASSERT_TRUE(colour_at(kTrustX, kPromptButtonsY, kAccent)) << log() << shoot("no-prompt");
  look("trust-prompt-wide");
  if (looking()) {
    resize(720, 720);
    look("trust-prompt-narrow");
    resize(1100, 720);
    look("trust-prompt-wide-again");
  }
  click(kCancelX, kPromptButtonsY);
  ASSERT_TRUE(colour_at(kGetX, kAddFieldY, kAccent)) << "the prompt closed";
  EXPECT_EQ(read_whole_file(trust_file()), kept);

  // The typed address stays after Cancel: a click on the button fetches it again.
  click(kGetX, kAddFieldY);
  ASSERT_TRUE(colour_at(kTrustX, kPromptButtonsY, kAccent)) << log();
  const auto before = std::chrono::system_clock::now();
  click(kTrustX, kPromptButtonsY);
  const std::string source = portal.address() + "/ca.pem";
  std::string written;
  ASSERT_TRUE(tavren::testing::wait_until(
      [&] {
        written = read_whole_file(trust_file());
        return written != kept;
      },
      kLimit));
  // The time of the add, in UTC to the second, as the list notes it.
  std::smatch added;
  const std::string appended = written.substr(std::min(kept.size(), written.size()));
  ASSERT_TRUE(std::regex_search(appended, added, std::regex("# Added: ([0-9T:-]+Z)\n"))) << written;
  const auto at = utc_seconds(added[1]);
  EXPECT_GE(at, std::chrono::floor<std::chrono::seconds>(before));
  EXPECT_LE(at, std::chrono::system_clock::now());
  const std::string pem = roots_.root().pem;
  EXPECT_EQ(written, kept + "\n# Source: " + source + "\n# Added: " + added[1].str() +
                         "\n# Subject: CN=Example Deployment Root\n# SHA-256: " + fingerprint(pem) +
                         "\n" + canonical_pem(pem));
  // Drawn with the new entry once its success notice shows under the add row.
  ASSERT_TRUE(colour_at(kNoticeX, kNoticeY, kSuccessFill)) << shoot("not-trusted");
  look("trusted");

  // The new entry is the second row: its removal asks first.
  click(kSecondRemoveX, kSecondRemoveY);
  EXPECT_EQ(read_whole_file(trust_file()), written) << "one click only asks";
  click(kConfirmX, kSecondRemoveY);
  EXPECT_TRUE(file_becomes(trust_file(), kept)) << shoot("not-removed");
}

// The desktops page, drawn first, reads the list for its deployments too; the tab still
// shows why the list could not be read, never an empty list.
TEST_F(DeploymentsTabWindowTest, AnUnreadableListIsShownAsAnErrorAndLeftAlone) {
  const std::string unreadable = kHeader + "\xff\xfe not text\n";
  write_file(trust_file(), unreadable);
  start_launcher();
  settled("desktops-first");
  open_deployments();
  EXPECT_TRUE(colour_at(kErrorX, kErrorY, kWarningFill)) << shoot("deployments-no-error");
  // The error stands where the list would, so no "Remove" button is there to press.
  click(kSecondRemoveX, kSecondRemoveY - 97);
  settled("deployments-unreadable");
  EXPECT_EQ(read_whole_file(trust_file()), unreadable);
}

}  // namespace
}  // namespace tavren::desktop
