// The trust options of the real launcher, run as a process with every folder it touches
// inside a temporary one.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "client_settings/trust_list.hpp"
#include "peers/fake_portal.hpp"
#include "peers/fake_portal_roots.hpp"
#include "support/child_process.hpp"
#include "support/deployment_pki.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::desktop::trust {
namespace {

using namespace std::chrono_literals;
using tavren::testing::ChildProcess;
using tavren::testing::IsOk;
using tavren::testing::read_whole_file;

struct Finished {
  // A value of -1 stands for a run that gave no exit status in time; it cannot be mistaken for the
  // 0, 1 or 2 that the tests expect.
  int status = -1;
  std::string out;
  std::string err;
};

class TrustProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // APPDATA decides where the list lands: list() looks under roaming, although HOME and
    // XDG_CONFIG_HOME are set as well.
    env_.set("APPDATA", (dir_ / "roaming").string())
        .set("LOCALAPPDATA", (dir_ / "local").string())
        .set("ProgramData", (dir_ / "programdata").string())
        .set("HOME", (dir_ / "home").string())
        .set("XDG_DATA_HOME", (dir_ / "data").string())
        .set("XDG_CONFIG_HOME", (dir_ / "config").string())
        .set("SDL_VIDEODRIVER", "dummy")
        .set("TAVREN_LOG", "off")
        .set("TAVREN_NO_REGISTER", "1");
  }

  // Starts a launcher with its standard output and error kept apart.
  ChildProcess start(const std::vector<std::string>& args) {
    // The number in the name equals the pair's index in outputs_, because both grow by one per
    // start: run-0 writes to outputs_[0].
    const std::string name = "run-" + std::to_string(runs_++);
    outputs_.push_back({dir_ / (name + ".out"), dir_ / (name + ".err")});
    // The shell is there only to redirect standard error. The second "sh" becomes $0, so "$@"
    // holds the launcher and its arguments unsplit, with no further quoting needed. With exec the
    // launcher replaces the shell, so the status waited for is the launcher's own.
    std::vector<std::string> argv{"sh", "-c",
                                  "exec \"$@\" 2>'" + outputs_.back().second.string() + "'", "sh",
                                  TAVREN_LAUNCHER};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = ChildProcess::start(argv, outputs_.back().first);
    EXPECT_THAT(child, IsOk());
    return std::move(child).value();
  }
  // The parameter run is the index of the child's start, counted from 0. The files are read after
  // the wait, since an earlier read could catch half-written output.
  Finished finish(ChildProcess& child, size_t run) {
    Finished finished;
    finished.status = child.wait_for(20s).value_or(-1);
    finished.out = read_whole_file(outputs_[run].first);
    finished.err = read_whole_file(outputs_[run].second);
    return finished;
  }
  // The child started last owns the last pair of outputs_, hence size() - 1.
  Finished run(const std::vector<std::string>& args) {
    ChildProcess child = start(args);
    return finish(child, outputs_.size() - 1);
  }
  std::filesystem::path list() const { return dir_ / "roaming/tavren/trusted-roots.pem"; }
  // The returned path is also the source text the launcher stores and prints, so tests compare
  // against it.
  std::string pem_file(const std::string& name) {
    return dir_.write(name + ".pem", testing::deployment_pki()[name].pem).string();
  }

  // Declared before env_ and therefore destroyed after it: the folder outlasts the variables that
  // point into it.
  testing::TempDir dir_;
  testing::ScopedEnv env_;
  int runs_ = 0;
  // One pair per start, standard output first and standard error second.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> outputs_;
};

// Works out the expected fingerprint from the certificate's DER bytes, so no digest is written
// into the tests.
std::string colon_fingerprint(const std::string& name) {
  return client_settings::fingerprint_with_colons(
      client_settings::sha256_hex(testing::der_of(name)));
}

TEST_F(TrustProcessTest, TheTrustOptionsEndToEnd) {
  const std::string root = pem_file("root");
  Finished f = run({"--trust-file", root});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out, "From " + root + ":\n  CN=root\n  SHA-256 " + colon_fingerprint("root") +
                       "\n  valid until 2099-12-31T23:59:59Z\n"
                       "Tavren now trusts it. New sessions will verify that deployment's relays "
                       "against it.\n");
  EXPECT_EQ(f.err, "");
  // Adding the same file again is a success too; the closing sentence alone tells the two runs
  // apart.
  f = run({"--trust-file", root});
  EXPECT_EQ(f.status, 0);
  EXPECT_TRUE(f.out.ends_with("\nTavren already trusted it.\n")) << f.out;

  // The word after --trusted is ignored, as listing takes no operand.
  f = run({"--trusted", "more"});
  EXPECT_EQ(f.status, 0);
  const auto entries = client_settings::read_trust_list(list());
  ASSERT_EQ(entries.size(), 1u);
  // The source is printed whole because a file path is not an https address. The added time comes
  // from the real clock, so it is read back from the list instead of being spelled out.
  EXPECT_EQ(f.out, "Tavren's trust list: " + list().string() + "\n\n" + root +
                       "\n  CN=root\n  SHA-256 " + colon_fingerprint("root") + "\n  added " +
                       entries[0].added + "\n");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // The order matters: the last case removes the root, so it must still be in the list until then.
  // "abcdef1" has 7 digits, one too few, while "00000000" is long enough but matches nothing. The
  // final prefix of 11 characters is four pairs and three colons, which makes exactly 8 hex
  // digits.
  const Case cases[] = {
      {{"--trust"},
       2,
       "",
       "usage: tavren --trust <portal address>   or   tavren --trust-file <root.pem>\n"},
      {{"--untrust"},
       2,
       "",
       "usage: tavren --untrust <fingerprint, or at least its first 8 hex characters>\n"},
      {{"--untrust", "abcdef1"}, 1, "", "give at least 8 hex characters of the fingerprint\n"},
      {{"--untrust", "00000000"}, 1, "", "Nothing in Tavren's trust list has that fingerprint.\n"},
      {{"--trust", "http://portal.example"},
       1,
       "",
       "Tavren fetches a deployment's root over HTTPS only, so that the fetch itself is "
       "verified. Use an https:// address.\n"},
      {{"--untrust", colon_fingerprint("root").substr(0, 11)},
       0,
       "Tavren no longer trusts " + root + " (CN=root).\n",
       ""},
  };
  for (const Case& c : cases) {
    f = run(c.args);
    EXPECT_EQ(f.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(f.out, c.out);
    EXPECT_EQ(f.err, c.err);
  }
  // Emptied by the last case; the refused ones before it changed nothing, or that removal would
  // have found no match.
  EXPECT_TRUE(client_settings::read_trust_list(list()).empty());
}

TEST_F(TrustProcessTest, APortalIsCheckedLikeABrowserWould) {
  testing::PortalRootFiles files;
  testing::FakePortal portal(testing::serving_ca_pem(files.root().pem));
  // The test passes the bare address, and the launcher's error is expected to name this one, with
  // /ca.pem added.
  const std::string address = portal.address() + "/ca.pem";
  // Its certificate comes from a CA that the system's store does not hold.
  const Finished f = run({"--trust", portal.address()});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.out, "");
  // The comparison stops at the colon because the text after it is the lower layer's own reason.
  EXPECT_TRUE(f.err.starts_with("Could not fetch " + address + ": error sending request for url (" +
                                address + "): "))
      << f.err;
  // The connection fails at the certificate check, before an HTTP request is sent, so the portal
  // has nothing recorded.
  EXPECT_TRUE(portal.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(list()));
}

TEST_F(TrustProcessTest, LaunchersAddingAtOnceAllLand) {
  const std::vector<std::string> names = {"root", "foreign-root", "impostor-root"};
  std::vector<std::string> paths;
  for (const auto& name : names)
    paths.push_back(pem_file(name));
  // The launchers are all started before the first wait, so that their updates of the one list can
  // overlap. If one overwrote another's entry, fewer than three would remain.
  std::vector<ChildProcess> children;
  for (const auto& path : paths)
    children.push_back(start({"--trust-file", path}));
  for (size_t i = 0; i < children.size(); ++i) {
    // The loop index serves as the run number because this test makes no other starts.
    const Finished f = finish(children[i], i);
    EXPECT_EQ(f.status, 0) << f.err;
  }
  const auto entries = client_settings::read_trust_list(list());
  ASSERT_EQ(entries.size(), names.size());
  std::vector<std::string> sources;
  for (const auto& entry : entries)
    sources.push_back(entry.source);
  // The order in which the launchers reach the list is not fixed, so both sides are sorted before
  // they are compared.
  std::sort(sources.begin(), sources.end());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(sources, paths);
  // The lock file beside the list must be gone once the last launcher has finished.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "roaming/tavren/trusted-roots.pem.lock"));
}

}  // namespace
}  // namespace tavren::desktop::trust
