#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "desktop/portal/https_portal.hpp"
#include "desktop/portal/https_transport.hpp"
#include "peers/fake_portal.hpp"
#include "support/temp_dir.hpp"

// The product trusts only the system's certificate store, and no setting changes that. So
// that a whole run reaches the fake portal the way the product would, one thread gets a
// mount namespace of its own, in which a copy of the system bundle with the test CA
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

// What a thread of its own reports: "skip: ...", "ok: ..." or "error: ...". The namespace is
// the thread's alone (unshare gives the calling thread a copy of the mounts), so nothing
// forks a process that has other threads running, which could leave the copy waiting on a
// lock one of them held.
std::string run_in_own_mount_namespace(const std::filesystem::path& bundle,
                                       const std::string& portal_address) {
  std::string report;
  std::thread request([&] {
    if (auto refused = private_bundle_namespace(bundle)) {
      report = "skip: " + *refused;
      return;
    }
    const SignedIn identity{portal_address, "tok", "acme", "ada", 0, 0, std::nullopt};
    auto hosts = HttpsPortal().list_hosts(identity);
    report = hosts.ok() ? "ok: " + std::to_string(hosts->size()) + " desktops"
                        : "error: " + hosts.error().full();
  });
  request.join();
  return report;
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
