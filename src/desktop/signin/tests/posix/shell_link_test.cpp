/*
 * Covers the way a link takes to another program: it is checked for its kind, then handed to an
 * opener, whose failure becomes a sentence for the user. The table and the failing openers start
 * nothing. The last test runs a real shell script as the opener and uses files in a temporary
 * directory to order the two processes: `go` lets the script finish, and `seen` carries back what
 * it was given.
 */
#include "desktop/signin/shell_link.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tavren::desktop::signin {
namespace {

using tavren::testing::HasError;
using tavren::testing::IsOk;

TEST(CheckLink, RefusalsAndPasses) {
  struct Case {
    std::string_view link;
    LinkKind kind;
    std::string_view refusal;  // empty: the link passes
  };
  const Case cases[] = {
      {"https://portal.example.com/portal/app/sign-in?port=1&state=a-b_c", LinkKind::Browser, ""},
      {"https://[::1]:8443/x#y", LinkKind::Browser, ""},
      {"dcv://host.example.com:8443/?authToken=ab%2F", LinkKind::Dcv, ""},
      {"https://portal example.com", LinkKind::Browser,
       "Tavren will not open that page: the address has characters a link does not."},
      {"https://portäl.example.com", LinkKind::Browser,
       "Tavren will not open that page: the address has characters a link does not."},
      {"https://portal.example.com/\"quoted\"", LinkKind::Browser,
       "Tavren will not open that page: the address has characters a link does not."},
      {"dcv://host\n", LinkKind::Dcv,
       "Tavren will not open the DCV link: the address has characters a link does not."},
      {"http://portal.example.com", LinkKind::Browser,
       "Tavren will not open that page: it does not begin https://."},
      {"HTTPS://portal.example.com", LinkKind::Browser,
       "Tavren will not open that page: it does not begin https://."},
      {"https:portal.example.com", LinkKind::Browser,
       "Tavren will not open that page: it does not begin https://."},
      {"https://portal.example.com", LinkKind::Dcv,
       "Tavren will not open the DCV link: it does not begin dcv://."},
      {"dcv://", LinkKind::Dcv, "Tavren will not open the DCV link: it names no computer."},
      {"dcv:///path", LinkKind::Dcv, "Tavren will not open the DCV link: it names no computer."},
      {"https://", LinkKind::Browser, "Tavren will not open that page: it names no computer."},
      {"https://:443/", LinkKind::Browser, "Tavren will not open that page: it names no computer."},
  };
  for (const Case& c : cases) {
    auto checked = check_link(c.link, c.kind);
    if (c.refusal.empty()) {
      ASSERT_THAT(checked, IsOk()) << c.link;
      // A link that passes comes back unchanged, not normalised.
      EXPECT_EQ(checked->link, c.link);
      EXPECT_EQ(checked->kind, c.kind);
    } else {
      ASSERT_FALSE(checked.ok()) << c.link;
      EXPECT_EQ(checked.error().full(), c.refusal) << c.link;
    }
  }
}

// Overrides nothing but `open`, so the sentences below name xdg-open without this class supplying
// it. Its own error text must not appear in them, since they are compared whole.
class NoOpenerShell final : public platform::ShellOpener {
 public:
  Status open(std::string_view) override { return Error("no opener here"); }
};

// The sentence names what failed in this machine's words: xdg-open, the system's opener,
// or the program an opener was made with.
TEST(OpenInShell, AFailureNamesWhatCouldNotBeOpenedAndTheOpener) {
  NoOpenerShell shell;
  auto page = open_in_shell(CheckedLink{"https://x", LinkKind::Browser}, shell);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().full(), "xdg-open could not open the browser.");
  auto dcv = open_in_shell(CheckedLink{"dcv://x", LinkKind::Dcv}, shell);
  ASSERT_FALSE(dcv.ok());
  EXPECT_EQ(dcv.error().full(),
            "xdg-open could not open the DCV link. Is the DCV client installed?");

  // Making an opener for a missing program does not fail; only opening a link with it does.
  platform::ProgramShellOpener missing("no-such-opener");
  auto none = open_in_shell(CheckedLink{"https://x", LinkKind::Browser}, missing);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().full(), "no-such-opener could not open the browser.");
}

TEST(ProgramShellOpener, PassesTheLinkAsOneArgumentWithoutWaiting) {
  tavren::testing::TempDir dir;
  const auto script = dir.path() / "opener";
  // The script writes a `.part` file and renames it to this name, so once the file exists its
  // content is complete.
  const auto seen = dir.path() / "seen";
  const auto go = dir.path() / "go";
  {
    // The inner scope closes the script before it is run; Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream out(script);
    // It ends only once the test has seen the opener return (or after a minute): an opener
    // that waited for it would still be waiting.
    out << "#!/bin/sh\ni=0\nwhile [ ! -e '" << go.string() << "' ] && [ $i -lt 6000 ]; do\n"
        << "  sleep 0.01; i=$((i + 1))\ndone\n"
        << "printf '%s|%s' \"$#\" \"$1\" > '" << seen.string() << ".part'\n"
        << "mv '" << seen.string() << ".part' '" << seen.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  platform::ProgramShellOpener opener(script.string());
  // A shell that parsed this text would run the `touch` and create `pwned`. `${IFS}` stands where
  // a space would, so the link itself holds none.
  const std::string link =
      "https://x.example/?a=$(touch${IFS}" + (dir.path() / "pwned").string() + ")&b=';*";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_THAT(opener.open(link), IsOk());
  // The script gives up only after 6000 sleeps of 0.01 s, about 60 s, so an opener that waited for
  // it would miss this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // Creates the empty file and closes it at once, which releases the script's loop.
  std::ofstream{go};
  // The opener's program writes from its own process, which tells no one.
  (void)tavren::testing::wait_until([&] { return std::filesystem::exists(seen); },
                                    std::chrono::seconds(30), std::chrono::milliseconds(10));
  // If the wait above ran out, this file does not open, `got` stays empty and the comparison
  // fails, so the wait's result can be ignored.
  std::ifstream in(seen);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  // The 1 is the script's argument count, so the link arrived whole and with every character
  // unchanged.
  EXPECT_EQ(got, "1|" + link);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));

  // A missing program is reported by `open` itself, although a started one is not waited for.
  platform::ProgramShellOpener missing((dir.path() / "no-such-opener").string());
  EXPECT_THAT(missing.open(link), HasError("is not installed"));
}

}  // namespace
}  // namespace tavren::desktop::signin
