/*
 * Checks how a launcher becomes the desktop's handler for tickets, first as text and then as seen
 * by xdg-mime. The text test needs no folders and compares the generated entry character by
 * character. The other test moves the desktop folders into a temporary one, projects the running
 * test executable and asks the real xdg-mime for the defaults, so its folders must be isolated
 * before the first query.
 */
#include "desktop/registration/xdg_projection.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "desktop/tests/launcher_environment.hpp"
#include "platform/executable.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::desktop {
namespace {

using tavren::testing::IsOk;
using tavren::testing::ScopedEnv;
using tavren::testing::TempDir;

// What xdg-mime names as the default for a type, with this test's folders.
std::string query_default(std::string_view type) {
  const std::string command = "xdg-mime query default " + std::string(type) + " 2>/dev/null";
  // The deleter closes the pipe on every way out; a null pipe is never passed to it.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return "popen failed";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
    out += buffer;
  // The trailing newline is dropped so that callers can compare the bare entry name.
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

TEST(XdgProjection, DesktopEntryQuotesThePath) {
  auto entry = desktop_entry_text("/opt/My $Apps/100%/ta\"v\\ren");
  ASSERT_THAT(entry, IsOk());
  // Two escapings stack here. Quoting puts a backslash before $, the quote and the backslash, then
  // the entry's string form doubles every backslash: $ ends up with two before it, and a single
  // backslash becomes four. A percent sign is doubled so that it is not read as a field code like
  // %u.
  EXPECT_NE(entry->find("Exec=\"/opt/My \\\\$Apps/100%%/ta\\\\\"v\\\\\\\\ren\" %u\n"),
            std::string::npos)
      << *entry;
  EXPECT_NE(entry->find("MimeType=x-scheme-handler/tavren;x-scheme-handler/vesk;"
                        "application/x-tavren-ticket;\n"),
            std::string::npos);
  // A line break would end the Exec line early, so such a path gives an error instead of an entry.
  EXPECT_FALSE(desktop_entry_text("/opt/line\nbreak").ok());
  EXPECT_NE(mime_package_text().find("<glob pattern=\"*.tavren\"/>"), std::string::npos);
}

TEST(XdgProjection, MadeTheDefaultThenRemoved) {
  TempDir dir;
  ScopedEnv env;
  // xdg-mime, in its generic mode, reads and writes only below these folders.
  isolate_desktop_folders(env, dir);
  // xdg-mime names an entry only when its program exists.
  const auto exe = platform::executable_path().value();
  XdgProjection projection(dir / "data");
  ASSERT_THAT(projection.project(exe), IsOk());
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "applications" / "tavren.desktop"));
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "mime" / "packages" / "tavren-ticket.xml"));
  EXPECT_EQ(query_default("x-scheme-handler/tavren"), "tavren.desktop");
  EXPECT_EQ(query_default("x-scheme-handler/vesk"), "tavren.desktop");
  EXPECT_EQ(query_default("application/x-tavren-ticket"), "tavren.desktop");

  ASSERT_THAT(projection.remove(), IsOk());
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "applications" / "tavren.desktop"));
  EXPECT_NE(query_default("x-scheme-handler/tavren"), "tavren.desktop");
  // Removing again finds nothing to remove.
  EXPECT_THAT(projection.remove(), IsOk());
}

}  // namespace
}  // namespace tavren::desktop
