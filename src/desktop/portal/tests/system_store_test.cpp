#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/portal/https_portal.hpp"
#include "desktop/portal/https_transport.hpp"
#include "peers/fake_portal.hpp"
#include "support/temp_dir.hpp"

// The product trusts only the system's certificate store, and no setting changes that. So
// that a whole run reaches the fake portal the way the product would, a child process gets
// a mount namespace of its own, in which a copy of the system bundle with the test CA
// appended lies over the bundle. The machine's own store is never touched.
namespace tavren::desktop::portal {
namespace {

using tavren::testing::FakePortal;
using tavren::testing::json_reply;
using tavren::testing::PortalScenario;

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// Makes this process's mount namespace private with `bundle` over the system bundle; why
// that failed, or nothing. Which step failed and the system's error say the real reason: no
// privilege, or a root whose "/" is no mount point (a chroot).
std::optional<std::string> private_bundle_namespace(const std::filesystem::path& bundle) {
  const auto failed = [](const std::string& step) {
    const int error = errno;
    std::string why =
        "the private mount namespace could not be made: " + step + ": " + std::strerror(error);
    if (error == EPERM) why += " (that needs CAP_SYS_ADMIN)";
    return why;
  };
  if (::unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS)");
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failed("making the mounts below / private");
  }
  if (::mount(bundle.c_str(), kSystemBundle, nullptr, MS_BIND, nullptr) != 0) {
    return failed(std::string("binding the copy over ") + kSystemBundle);
  }
  return std::nullopt;
}

// What the child reports through its pipe: "skip: ...", "ok: ..." or "error: ...".
std::string run_in_own_mount_namespace(const std::filesystem::path& bundle,
                                       const std::string& portal_address) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "skip: no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "skip: no fork";
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string report;
    if (auto refused = private_bundle_namespace(bundle)) {
      report = "skip: " + *refused;
    } else {
      const SignedIn identity{portal_address, "tok", "acme", "ada", 0, 0, std::nullopt};
      auto hosts = HttpsPortal().list_hosts(identity);
      report = hosts.ok() ? "ok: " + std::to_string(hosts->size()) + " desktops"
                          : "error: " + hosts.error().full();
    }
    [[maybe_unused]] auto written = ::write(pipe_fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char chunk[512];
  ssize_t got;
  while ((got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0)
    report.append(chunk, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return report.empty() ? "error: the child reported nothing" : report;
}

TEST(SystemStore, PortalIsTrustedThroughTheSystemBundleOnly) {
  if (!std::filesystem::exists(kSystemBundle))
    GTEST_SKIP() << "no system bundle at " << kSystemBundle;
  FakePortal portal(PortalScenario().on(
      "GET", "/portal/hosts",
      json_reply(R"({"hosts":[{"host":"h","display_name":"D","backend":"vesk","online":true}]})")));

  testing::TempDir dir;
  const auto bundle =
      dir.write("ca-certificates.crt", testing::read_whole_file(kSystemBundle) + portal.ca_pem());
  const std::string report = run_in_own_mount_namespace(bundle, portal.address());
  if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
  EXPECT_EQ(report, "ok: 1 desktops");

  // Outside the namespace the same request meets the machine's own store, which does not
  // know the test CA.
  const SignedIn identity{portal.address(), "tok", "acme", "ada", 0, 0, std::nullopt};
  auto refused = HttpsPortal().list_hosts(identity);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().full().find("Could not reach " + portal.address()), std::string::npos);
  EXPECT_EQ(portal.requests().size(), 1u);
}

}  // namespace
}  // namespace tavren::desktop::portal
