#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "desktop/signin/browser_sign_in.hpp"
#include "peers/fake_portal.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

// A real browser: xdg-open in its generic mode starts $BROWSER, a wrapper that runs
// headless Chromium on a fresh profile, which follows the portal to the loopback listener.
namespace tavren::desktop::signin {
namespace {

using namespace std::chrono_literals;
using tavren::testing::IsOk;
using ::testing::HasSubstr;

bool on_path(const char* program) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0;
}

TEST(ChromiumSignIn, SignsInThroughXdgOpen) {
  if (!on_path("chromium") || !on_path("xdg-open")) GTEST_SKIP() << "no chromium or xdg-open";
  tavren::testing::TempDir dir;
  const auto dom = dir / "dom.html";
  const auto wrapper = dir.write(
      "browser", fmt::format("#!/bin/sh\n"
                             "profile=$(mktemp -d)\n"
                             "timeout 90 chromium --headless --no-sandbox --disable-gpu "
                             "--disable-quic --no-first-run --disable-background-networking "
                             "--disable-component-update --disable-sync "
                             // The fake portal's certificate comes from a CA made just now.
                             "--ignore-certificate-errors --user-data-dir=\"$profile\" "
                             "--dump-dom \"$1\" > '{0}.part' 2>/dev/null\n"
                             "rm -rf \"$profile\"\n"
                             "mv '{0}.part' '{0}'\n",
                             dom.string()));
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);

  tavren::testing::ScopedEnv env;
  env.set("BROWSER", wrapper.string());
  for (const char* desktop : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                              "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
    env.unset(desktop);
  }

  tavren::testing::FakePortal portal;
  auto desk = std::make_shared<tavren::testing::FakeSignInDesk>();
  portal.serve_sign_in(desk);
  SignInServices services;  // the system's opener: xdg-open
  services.transport.ca_file = portal.ca_file();
  // Both only guard against a hang: on a machine loaded four times over its cores, Chromium took
  // more than 30 s to start, load the portal's page and follow it back.
  services.limits.browser_wait = 120s;
  auto pkce = new_pkce();
  ASSERT_THAT(pkce, IsOk());

  auto identity = sign_in_with_browser(portal.address(), *pkce, new_cancel_flag(), services);
  ASSERT_THAT(identity, IsOk());
  EXPECT_EQ(identity->tenant, "acme");
  const auto visits = desk->sign_ins();
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].confirmation_code, confirmation_code(pkce->challenge));
  ASSERT_EQ(desk->token_checks().size(), 1u);
  EXPECT_TRUE(desk->token_checks()[0].accepted());

  // The browser writes its page from its own process, which tells no one.
  (void)tavren::testing::wait_until([&] { return std::filesystem::exists(dom); }, 10s, 50ms);
  EXPECT_THAT(tavren::testing::read_whole_file(dom), HasSubstr("Tavren is signed in"));
}

}  // namespace
}  // namespace tavren::desktop::signin
