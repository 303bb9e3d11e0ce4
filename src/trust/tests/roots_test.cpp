/*
 * Tests how trust roots are gathered from two sources, a root file on disk and PEM texts
 * registered at run time, and how the choice is logged. register_roots stores usable certificates,
 * deployment_roots reads the file and returns its text beside the registered ones, and
 * parse_trust_roots turns both into one list with the registered first. The fixture points the
 * environment at a temporary folder and captures log events, so tests see neither the machine's
 * own root file nor its settings. The last tests cover build_root_set, which makes a RootSet from
 * a PEM text and registered certificates.
 */
#include "trust/roots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "env/log.hpp"
#include "platform/files.hpp"
#include "support/deployment_pki.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::trust {
namespace {

using testing::deployment_pki;
using testing::der_of;

// The tail of the error given when there is neither a readable root file nor a registered
// certificate.
constexpr const char* kAdvice =
    "; and nothing else is trusted either. Add this deployment in Tavren (Settings, "
    "Deployments), or run `tavren --trust https://<portal>`";
// Which trust source event is logged depends on the file: this one if it was read, the next if no
// file is named and the default is absent, the third if TAVREN_TLS_ROOTS names one that cannot be
// read.
constexpr const char* kFileEvent =
    "tls: trusting the deployment root file, plus anything registered";
constexpr const char* kRegisteredEvent =
    "tls: trusting what was registered (there is no deployment root file on this machine)";
constexpr const char* kNamedEvent =
    "tls: TAVREN_TLS_ROOTS names a file that cannot be read; trusting only what was registered";
constexpr const char* kSkippedEvent =
    "tls: some entries could not be used as trust roots and were skipped";

// Mixed into certificate texts to show that other kinds of PEM block are passed over, neither
// failing the text nor counting as skipped.
const char* kPrivateKey =
    "-----BEGIN PRIVATE "
    "KEY-----\nMC4CAQAwBQYDK2VwBCIEIDo9Ar0kI8kyvCQEtDa5C6XDuAMq0uT0sI9M3rL3hx2m\n"
    "-----END PRIVATE KEY-----\n";
// Broken base64 makes a root file fail as a whole, while register_roots merely counts the block as
// skipped.
const char* kBadBase64 = "-----BEGIN CERTIFICATE-----\nnot*base64!\n-----END CERTIFICATE-----\n";
// Valid base64, but the bytes are no certificate.
const char* kNotACertificate = "-----BEGIN CERTIFICATE-----\nAQIDBA==\n-----END CERTIFICATE-----\n";

std::string pem_of(const std::string& name) {
  return deployment_pki()[name].pem;
}

// The system's own words for a file that is not there ("No such file or directory (os error
// 2)" here, another sentence and code on Windows, where a missing folder is another error).
std::string missing_file_error(const std::filesystem::path& path) {
  const auto read = platform::read_file(path);
  // If the file does exist, this text cannot match the expected error, so the test fails with a
  // readable reason.
  return read ? "the file exists" : read.error().full();
}

// A machine with its own program-data folder and no TAVREN_TLS_ROOTS.
class DeploymentRootsTest : public ::testing::Test {
 protected:
  // The default path is worked out from ProgramData on a call to root_file_path, so setting it
  // here, before the test body, is early enough.
  DeploymentRootsTest() {
    env.set("ProgramData", machine.path().string());
    env.unset("TAVREN_TLS_ROOTS");
  }

  std::filesystem::path default_root_file() const { return machine / "Tavren/tls/ca.pem"; }
  void write_default_root_file(const std::string& text) {
    machine.write("Tavren/tls/ca.pem", text);
  }

  // Members are destroyed in reverse order, so the environment object goes before the folder that
  // its ProgramData names.
  tavren::testing::TempDir machine;
  tavren::testing::ScopedEnv env;
  TrustRoots roots;
  // Capturing starts before the test body, so the events of the very first call are seen.
  log::Capture capture;
};

TEST_F(DeploymentRootsTest, RootFilePathFollowsTheSetting) {
  EXPECT_EQ(root_file_path(), default_root_file());
  // A value of blanks alone counts as not set. The blanks matter for that test only: a value with
  // other characters is used exactly as written.
  env.set("TAVREN_TLS_ROOTS", "  \t ");
  EXPECT_EQ(root_file_path(), default_root_file());
  env.set("TAVREN_TLS_ROOTS", " /srv/roots.pem");
  EXPECT_EQ(root_file_path(), std::filesystem::path(" /srv/roots.pem"));  // not trimmed
}

TEST_F(DeploymentRootsTest, NoSourceGivesTheAdviceAndNoEvent) {
  const auto result = roots.deployment_roots();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full(),
            "no deployment root at " + default_root_file().string() +
                " -- fetch it from the portal's /ca.pem, or set TAVREN_TLS_ROOTS: " +
                missing_file_error(default_root_file()) + kAdvice);
  // With nothing to trust there is no source to announce; the error alone carries the news.
  EXPECT_TRUE(capture.events().empty());
  EXPECT_FALSE(roots.parse_trust_roots());
}

TEST_F(DeploymentRootsTest, RootFileOnly) {
  write_default_root_file(pem_of("root"));
  const auto result = roots.deployment_roots();
  ASSERT_TRUE(result);
  // deployment_roots hands over the file's text as it stands. Certificates are picked out of it
  // later, by parse_trust_roots.
  EXPECT_EQ(result->file_text, pem_of("root"));
  EXPECT_TRUE(result->registered.empty());

  const auto events = capture.with_message(kFileEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Info);
  EXPECT_EQ(events[0].target, "vesk_quic");
  EXPECT_EQ(events[0].field("file"), default_root_file().string());
  EXPECT_EQ(events[0].field("registered"), "[]");

  const auto list = roots.parse_trust_roots();
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, std::vector<Der>{der_of("root")});
}

TEST_F(DeploymentRootsTest, RegisteredOnly) {
  env.set("TAVREN_TLS_ROOTS", "   ");  // names nothing: the information event, not the warning
  EXPECT_EQ(roots.register_roots("Tavren's trust list", pem_of("root") + pem_of("foreign-root")),
            2u);
  const auto list = roots.parse_trust_roots();
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<Der>{der_of("root"), der_of("foreign-root")}));

  const auto events = capture.with_message(kRegisteredEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Info);
  // Each registration is shown as its source name with the number of certificates kept from it,
  // here two from one text.
  EXPECT_EQ(events[0].field("registered"), "[\"Tavren's trust list (2)\"]");
}

TEST_F(DeploymentRootsTest, RegisteredFirstThenTheFileInItsOrder) {
  roots.register_roots("a", pem_of("foreign-root"));
  roots.register_roots("b", pem_of("ticket-intermediate"));
  // Plain notes and a key stand around the two certificates. They must drop out without disturbing
  // the order, so the file adds "root" and then "impostor-root" after the registered ones.
  write_default_root_file("notes\n" + pem_of("root") + kPrivateKey + pem_of("impostor-root"));
  const auto list = roots.parse_trust_roots();
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<Der>{der_of("foreign-root"), der_of("ticket-intermediate"),
                                     der_of("root"), der_of("impostor-root")}));
  const auto events = capture.with_message(kFileEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("registered"), "[\"a (1)\", \"b (1)\"]");
}

TEST_F(DeploymentRootsTest, NamedButUnreadableFileWarnsAndUsesTheRegistered) {
  const auto missing = machine / "missing.pem";
  env.set("TAVREN_TLS_ROOTS", missing.string());
  roots.register_roots("Tavren's trust list", pem_of("root"));
  const auto result = roots.deployment_roots();
  ASSERT_TRUE(result);
  // An unreadable file leaves file_text without a value, and the call still succeeds because
  // something is registered.
  EXPECT_FALSE(result->file_text);
  EXPECT_EQ(result->registered, std::vector<Der>{der_of("root")});

  const auto events = capture.with_message(kNamedEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_EQ(events[0].field("error"), "no deployment root at " + missing.string() +
                                          " -- fetch it from the portal's /ca.pem, or set "
                                          "TAVREN_TLS_ROOTS: " +
                                          missing_file_error(missing));
  // The warning replaces the information event; the two do not appear together.
  EXPECT_TRUE(capture.with_message(kRegisteredEvent).empty());
}

TEST_F(DeploymentRootsTest, TheTrustSourceEventComesOncePerInstance) {
  roots.register_roots("Tavren's trust list", pem_of("root"));
  ASSERT_TRUE(roots.deployment_roots());
  // The file appears only after the first call. The next call must pick it up, yet no second event
  // follows, so the log goes on naming the source found first.
  write_default_root_file(pem_of("root"));
  const auto second = roots.deployment_roots();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->file_text);  // read anew
  ASSERT_TRUE(roots.deployment_roots());
  EXPECT_EQ(capture.with_message(kRegisteredEvent).size(), 1u);
  EXPECT_TRUE(capture.with_message(kFileEvent).empty());

  // The once-only mark belongs to the object, not the process: a new instance announces its source
  // again, and now that is the file.
  TrustRoots fresh;
  ASSERT_TRUE(fresh.deployment_roots());
  EXPECT_EQ(capture.with_message(kFileEvent).size(), 1u);
}

TEST_F(DeploymentRootsTest, SimultaneousFirstCallsEmitOneEvent) {
  write_default_root_file(pem_of("root"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this] { EXPECT_TRUE(roots.deployment_roots()); });
  }
  // All eight calls must have ended before the events are counted, or a late duplicate could be
  // missed.
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(capture.with_message(kFileEvent).size(), 1u);
}

TEST_F(DeploymentRootsTest, RootFileThatIsNotUtf8IsUnreadable) {
  // The byte 0xff occurs nowhere in valid UTF-8, so the text is refused before any search for
  // certificates.
  write_default_root_file("\xff\xfe not text");
  const auto result = roots.deployment_roots();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().full().find("is not valid UTF-8"), std::string::npos);
}

TEST_F(DeploymentRootsTest, MalformedRootFileIsNotRescuedByTheRegistered) {
  roots.register_roots("Tavren's trust list", pem_of("root"));
  // The first block is good and the second is broken. The whole file fails: neither its good
  // certificate nor the registered one is returned.
  write_default_root_file(pem_of("foreign-root") + kBadBase64);
  const auto list = roots.parse_trust_roots();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().chain().front(), "parsing a trust root");
}

TEST_F(DeploymentRootsTest, RootFileWithoutCertificatesGivesAnEmptyList) {
  write_default_root_file(std::string("just notes\n") + kPrivateKey);
  // A readable file without certificates is a success with an empty list here, whereas
  // build_root_set treats a PEM text of this kind as a failure if nothing is registered.
  const auto list = roots.parse_trust_roots();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
}

TEST(RegisterTrustRoots, UsableCertificatesAreKeptAndTheRestCountedOnce) {
  log::Capture capture;
  TrustRoots roots;
  // Five blocks: one usable certificate, three that count as skipped (bad base64, bytes that are
  // no certificate, a BEGIN line with no END) and the key. All three share a single event.
  const std::string text = pem_of("root") + kBadBase64 + kPrivateKey + kNotACertificate +
                           "-----BEGIN CERTIFICATE-----\n";
  EXPECT_EQ(roots.register_roots("Tavren's trust list", text), 1u);
  const auto events = capture.with_message(kSkippedEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_EQ(events[0].field("source"), "Tavren's trust list");
  EXPECT_EQ(events[0].field("skipped"), "3");  // the key is not counted
}

TEST(RegisterTrustRoots, NothingUsableRegistersNothing) {
  tavren::testing::TempDir machine;
  tavren::testing::ScopedEnv env;
  // Without this, deployment_roots at the end could find a real root file on the machine and
  // succeed.
  env.set("ProgramData", machine.path().string()).unset("TAVREN_TLS_ROOTS");
  log::Capture capture;
  TrustRoots roots;
  EXPECT_EQ(roots.register_roots("Tavren's trust list", kPrivateKey), 0u);
  // A text holding just a key has nothing to skip, so no event comes; the text after it has one
  // unusable certificate, hence one event.
  EXPECT_TRUE(capture.with_message(kSkippedEvent).empty());
  EXPECT_EQ(roots.register_roots("Tavren's trust list", kNotACertificate), 0u);
  EXPECT_EQ(capture.with_message(kSkippedEvent).size(), 1u);
  EXPECT_FALSE(roots.deployment_roots());  // still nothing registered
}

TEST(BuildRootSet, CountsFileAndRegisteredAnchors) {
  const auto set =
      build_root_set(pem_of("root") + kPrivateKey, std::vector<Der>{der_of("foreign-root")});
  ASSERT_TRUE(set);
  EXPECT_EQ(set->size(), 2u);
  // An empty PEM is accepted as long as a registered certificate fills the set.
  EXPECT_TRUE(build_root_set("", std::vector<Der>{der_of("root")}));
}

TEST(BuildRootSet, Failures) {
  struct Case {
    std::string pem;
    std::vector<Der> registered;
    std::string outermost;
  };
  // The first two rows leave both sources empty. The third fails while the PEM is decoded, the
  // fourth when decoded bytes turn out to be no certificate, even with a good registered root
  // beside them, and the fifth on the registered side.
  const Case cases[] = {
      {"", {}, "no trust roots found in the supplied PEM"},
      {kPrivateKey, {}, "no trust roots found in the supplied PEM"},
      {pem_of("root") + kBadBase64, {}, "parsing a trust root"},
      {kNotACertificate, {der_of("root")}, "adding a trust root"},
      {pem_of("root"), {Der{1, 2, 3}}, "adding a registered trust root"},
  };
  for (const auto& c : cases) {
    const auto set = build_root_set(c.pem, c.registered);
    ASSERT_FALSE(set) << c.outermost;
    // The front of the chain is the outermost context, which tells the failing stage; the cause
    // lies behind it.
    EXPECT_EQ(set.error().chain().front(), c.outermost);
  }
}

}  // namespace
}  // namespace tavren::trust
