#include "desktop/trust/trust_command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "client_settings/trust_list.hpp"
#include "platform/files.hpp"
#include "support/deployment_pki.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::desktop::trust {
namespace {

using tavren::testing::der_of;
using tavren::testing::read_whole_file;

constexpr std::string_view kTrustUsage =
    "usage: tavren --trust <portal address>   or   tavren --trust-file <root.pem>\n";

FetchedCertificate certificate_of(const std::string& name, std::string subject) {
  const auto der = der_of(name);
  return {std::move(subject), client_settings::sha256_hex(der), "2099-12-31T23:59:59Z", der};
}

std::string colons(const std::string& name) {
  return client_settings::fingerprint_with_colons(client_settings::sha256_hex(der_of(name)));
}

struct Ran {
  std::optional<int> status;
  std::string out;
  std::string err;
};

class TrustCommandLineTest : public ::testing::Test {
 protected:
  TrustCommandLineTest() { env_.set("APPDATA", dir_.path().string()); }

  Ran run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const auto status = trust_command_line(args, out, err, [this](std::string_view typed) {
      typed_.emplace_back(typed);
      return fetched_;
    });
    return {status, out.str(), err.str()};
  }
  std::filesystem::path list() const { return dir_ / "tavren/trusted-roots.pem"; }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  Result<FetchedRoots> fetched_ = Error("unset");
  std::vector<std::string> typed_;
};

TEST_F(TrustCommandLineTest, UsageAndWhatIsNoTrustOption) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;
    std::string err;
  };
  const Case cases[] = {
      {{"--trust"}, 2, std::string(kTrustUsage)},
      {{"--trust-file"}, 2, std::string(kTrustUsage)},
      {{"--untrust"},
       2,
       "usage: tavren --untrust <fingerprint, or at least its first 8 hex characters>\n"},
      {{}, std::nullopt, ""},
      {{"--TRUST", "portal.example"}, std::nullopt, ""},
      {{"--trust=portal.example"}, std::nullopt, ""},
      {{"--trusts"}, std::nullopt, ""},
      {{"ticket.tavren", "--trusted"}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const Ran r = run(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(typed_.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tavren"));
}

TEST_F(TrustCommandLineTest, TrustPrintsAddsAndKnowsWhatItHas) {
  fetched_ = FetchedRoots{
      "https://portal.example:8443/ca.pem",
      {certificate_of("root", "CN=root"), certificate_of("foreign-root", "CN=Evil\x1b[2J\x07")}};
  const std::string listing =
      "From https://portal.example:8443/ca.pem:\n"
      "  CN=root\n"
      "  SHA-256 " +
      colons("root") +
      "\n"
      "  valid until 2099-12-31T23:59:59Z\n"
      // The terminal gets no control character from a certificate.
      "  CN=Evil [2J\n"
      "  SHA-256 " +
      colons("foreign-root") +
      "\n"
      "  valid until 2099-12-31T23:59:59Z\n";

  Ran r = run({"--trust", " portal.example:8443 ", "ignored"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, listing +
                       "Tavren now trusts it. New sessions will verify that deployment's relays "
                       "against it.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(typed_, std::vector<std::string>{" portal.example:8443 "});
  EXPECT_EQ(client_settings::read_trust_list(list()).size(), 2u);

  r = run({"--trust", "portal.example:8443"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, listing + "Tavren already trusted it.\n");

  fetched_ = Error(
      "https://portal.example/ca.pem answered 404 Not Found. Is this the portal's "
      "address?");
  const std::string before = read_whole_file(list());
  r = run({"--trust", "portal.example"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "https://portal.example/ca.pem answered 404 Not Found. Is this the portal's "
            "address?\n");
  EXPECT_EQ(read_whole_file(list()), before);
}

TEST_F(TrustCommandLineTest, TrustFile) {
  const std::string root_pem = testing::deployment_pki()["root"].pem;
  const auto root = dir_.write("roots/root.pem", root_pem);
  const auto key = dir_.write("roots/key.pem",
                              "-----BEGIN PRIVATE KEY-----\nAAAA\n"
                              "-----END PRIVATE KEY-----\n");
  const auto binary = dir_.write("roots/binary.pem", "\xff\xfe");
  const auto missing = dir_ / "roots/missing.pem";

  Ran r = run({"--trust-file", root.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("From " + root.string() + ":\n  CN=root\n  SHA-256 " +
                                colons("root") + "\n  valid until 2099-12-31T23:59:59Z\n"))
      << r.out;
  const auto entries = client_settings::read_trust_list(list());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, root.string());

  struct Case {
    std::filesystem::path path;
    std::string err;
  };
  const Case failures[] = {
      {missing, "Could not read " + missing.string() + ": " + platform::os_error(2).full() + "\n"},
      {binary, "Could not read " + binary.string() + ": stream did not contain valid UTF-8\n"},
      {key, "There is no certificate in it.\n"},
  };
  for (const Case& c : failures) {
    r = run({"--trust-file", c.path.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(TrustCommandLineTest, UntrustAndTrusted) {
  Ran r = run({"--trusted"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Tavren's trust list: " + list().string() +
                       "\nNothing is trusted yet. Add a deployment with: tavren --trust <portal "
                       "address>\n");

  fetched_ = FetchedRoots{"https://[::1]:8443/ca.pem", {certificate_of("root", "CN=root")}};
  ASSERT_EQ(run({"--trust", "[::1]:8443"}).status, 0);
  ASSERT_EQ(run({"--trust-file",
                 dir_.write("b.pem", testing::deployment_pki()["foreign-root"].pem).string()})
                .status,
            0);
  const auto entries = client_settings::read_trust_list(list());
  ASSERT_EQ(entries.size(), 2u);

  r = run({"--trusted", "extra"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Tavren's trust list: " + list().string() +
                       "\n"
                       "\n[::1]\n  CN=root\n  SHA-256 " +
                       colons("root") + "\n  added " + entries[0].added +
                       "\n"
                       "\n" +
                       (dir_ / "b.pem").string() + "\n  CN=foreign-root\n  SHA-256 " +
                       colons("foreign-root") + "\n  added " + entries[1].added + "\n");

  struct Case {
    std::string typed;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {entries[0].sha256.substr(0, 7), 1, "",
       "give at least 8 hex characters of the fingerprint\n"},
      {"00000000", 1, "", "Nothing in Tavren's trust list has that fingerprint.\n"},
      {client_settings::fingerprint_with_colons(entries[0].sha256.substr(0, 12)), 0,
       "Tavren no longer trusts [::1] (CN=root).\n", ""},
      {entries[0].sha256, 1, "", "Nothing in Tavren's trust list has that fingerprint.\n"},
  };
  for (const Case& c : cases) {
    r = run({"--untrust", c.typed});
    EXPECT_EQ(r.status, c.status) << c.typed;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(client_settings::read_trust_list(list()).size(), 1u);
}

TEST(TrustCommandLine, WithoutAPerUserFolder) {
  testing::ScopedEnv env;
  env.unset("APPDATA").unset("XDG_CONFIG_HOME").unset("HOME");
  std::ostringstream out, err;
  EXPECT_EQ(trust_command_line({"--untrust", "0123456789"}, out, err), 1);
  EXPECT_EQ(err.str(), "no per-user configuration directory\n");
  std::ostringstream listed;
  EXPECT_EQ(trust_command_line({"--trusted"}, listed, err), 0);
  EXPECT_EQ(listed.str(),
            "Nothing is trusted yet. Add a deployment with: tavren --trust <portal address>\n");
}

}  // namespace
}  // namespace tavren::desktop::trust
