/*
 * Checks the text functions behind the viewer's reports: cleaning and splitting a log, reading its
 * tail, choosing the failure to show, finding the granted host and writing a Unix time. Sample log
 * events come from event_line, which gives them one layout of stamp, padded level, target and
 * message. The failure cases pass through lines_of, which cleans the text before it splits it,
 * while the tail test reads real files from a temporary directory. One test formats its event with
 * the logger itself, which ties the hand-built layout to the real one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/viewer/failure_detail.hpp"
#include "desktop/viewer/granted_host.hpp"
#include "desktop/viewer/log_tail.hpp"
#include "desktop/viewer/unix_ms_text.hpp"
#include "env/log.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

namespace tavren::desktop {
namespace {

using testing::IsOk;

// Escape sequences go first, so that a coloured "Error: " stands at the very start of its line
// when the lines are searched.
std::vector<std::string> lines_of(std::string_view text) {
  return split_log_lines(strip_escape_sequences(text));
}

constexpr const char* kStamp = "2026-12-15T16:13:03.123456Z";

// The level is right-aligned in five columns, so INFO stands two spaces after the stamp and ERROR
// one. The lines written out by hand below keep the same spacing.
std::string event_line(const char* level, const char* target, const char* message) {
  return fmt::format("{} {:>5} {}: {}", kStamp, level, target, message);
}

TEST(FailureDetail, PicksTheStrongestSignFromTheEnd) {
  const std::string info = event_line("INFO", "tavren_client", "started");
  const std::string error = event_line("ERROR", "vesk_client", "session: the host went away");
  const std::string warn_fail = event_line("WARN", "vesk_quic", "failed to connect");
  // The cases fix an order of strength: an "Error: " line beats a later panic, and a panic beats a
  // later ERROR event. Without either, the last ERROR event counts, or a WARN event that tells of
  // a failure: "failed to connect" is reported, "slow start" is not.
  const struct {
    // A panic takes its location from the text after "panicked at", without trailing colons, and
    // its message from the next line. With no next line the message is empty, which leaves two
    // spaces before the bracket.
    std::string log;
    // Causes are joined with ": " and lose their numbers. An entry without a number is taken but
    // ends the list, so "0: a", "b", "2: c" gives "x: a: b".
    std::optional<std::string> detail;
  } cases[] = {
      {"Error: broker connect/auth failed\n\nCaused by:\n    0: connection refused\n"
       "    1: timed out\n",
       "broker connect/auth failed: connection refused: timed out"},
      {"Error: x\nCaused by:\n    the only cause\n", "x: the only cause"},
      {"Error: x\n\n  not the causes\n", "x"},
      {"Error: x\n\nCaused by:\n    0: a\n    b\n    2: c\n", "x: a: b"},
      {"Error: x\nCaused by:\n    : unnumbered\n\n    1: after the gap\n", "x: unnumbered"},
      {"Error: first\n" + info + "\nError:   second  \n", "second"},
      {"Error: early\nthread 'main' panicked at src/main.rs:10:5:\nboom\n", "early"},
      {"thread 'main' panicked at src/main.rs:10:5:\nboom\n" + error + "\n",
       "it crashed: boom (src/main.rs:10:5)"},
      {error + "\nthread 'main' panicked at src/main.rs:10:5::", "it crashed:  (src/main.rs:10:5)"},
      {"x panicked at here panicked at there\n  message  ", "it crashed: message (here)"},
      {warn_fail + "\n" + error + "\n" + info,
       "the last thing it reported was “session: the host went away”"},
      {error + "\n" + kStamp + " ERROR no report after the level\n",
       "the last thing it reported was “session: the host went away”"},
      {event_line("WARN", "vesk_quic", "slow start") + "\n" + info, std::nullopt},
      {event_line("WARN", "vesk_quic", "slow start") + "\n" + warn_fail + "\n" + info,
       "the last thing it reported was “failed to connect”"},
      {"\x1b[31mError: \x1b[0mcoloured\x1b[1m report\x1b[0m\n", "coloured report"},
      {info + "\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure_detail(lines_of(c.log)), c.detail) << c.log;
}

TEST(FailureDetail, LongDetailsAreCutAt400Characters) {
  const std::string four_hundred(400, 'a');
  EXPECT_EQ(shorten_detail(four_hundred), four_hundred);
  // Exactly 400 characters pass uncut; the 401st brings the cut, and the three dots come on top of
  // the 400.
  EXPECT_EQ(shorten_detail(four_hundred + "b"), four_hundred + "...");
  std::string wide;  // 401 characters, 802 bytes
  // Each "é" is two bytes, so the 400 characters kept are 800 bytes. A limit counted in bytes
  // would keep only 200 of them.
  for (int i = 0; i < 401; ++i)
    wide += "é";
  EXPECT_EQ(shorten_detail(wide), wide.substr(0, 800) + "...");

  // The quoted report loses its closing mark with the rest.
  const auto detail = failure_detail({event_line("ERROR", "t", std::string(500, 'r').c_str())});
  ASSERT_TRUE(detail);
  // The opening words take 32 characters with the quotation mark, which leaves 400 - 32 = 368 for
  // the message.
  EXPECT_EQ(*detail, "the last thing it reported was “" + std::string(368, 'r') + "...");
}

TEST(LogText, EscapeSequencesAndLineEnds) {
  EXPECT_EQ(strip_escape_sequences("\x1b[1;31mred\x1b[0m plain"), "red plain");
  // An escape byte with no "[" after it starts no sequence and stays, even as the last byte.
  EXPECT_EQ(strip_escape_sequences("lone \x1b kept\x1b"), "lone \x1b kept\x1b");
  // A sequence that the end of the text cuts off is dropped up to that end.
  EXPECT_EQ(strip_escape_sequences("cut \x1b[12;3"), "cut ");
  // One carriage return before the newline belongs to the line end, so "c\r\r\n" keeps the other.
  // Empty lines in the middle count, but a final newline adds no empty line.
  EXPECT_EQ(split_log_lines("a\r\nb\n\nc\r\r\nd"),
            (std::vector<std::string>{"a", "b", "", "c\r", "d"}));
  EXPECT_EQ(split_log_lines("only\n"), std::vector<std::string>{"only"});
}

TEST(LogText, TailIsTheLast16KiBWithBrokenCharactersReplaced) {
  const testing::TempDir dir;
  const std::string end = "\nError: the last line \xff\n";
  // "é" straddles the cut: its second byte is the first byte read.
  std::string bytes =
      std::string(100, 'x') + "é" + std::string(kLogTailBytes - 1 - end.size(), 'y');
  // The file is now 100 + 2 + (kLogTailBytes - 1) bytes long, so its last kLogTailBytes bytes
  // start at offset 101, one past the first byte of "é".
  bytes += end;
  const auto path = dir.write("session.log", bytes);
  auto tail = read_log_tail(path);
  ASSERT_THAT(tail, IsOk());
  EXPECT_EQ(*tail, "\uFFFD" + std::string(kLogTailBytes - 1 - end.size(), 'y') +
                       "\nError: the last line \uFFFD\n");

  EXPECT_EQ(*read_log_tail(dir.write("short.log", "two\nlines")), "two\nlines");
  // A missing file is an error, not an empty tail.
  EXPECT_FALSE(read_log_tail(dir / "missing.log").ok());
}

TEST(GrantedHost, OnlyTheViewersOwnGrantEventNamesTheHost) {
  const std::string real = event_line(
      "INFO", "vesk_client",
      "session granted; opening media session=7 host=desk-12 relay=false attempt=1 max_fps=30");
  // A line counts only with a stamp, the level INFO, the exact target vesk_client and a session
  // field before the host. The nullopt cases that have a line each break one of these rules, or
  // leave the host empty or under another key.
  const struct {
    std::vector<std::string> lines;
    std::optional<std::string> host;
  } cases[] = {
      {{real}, "desk-12"},
      {{event_line("INFO", "vesk_client", "session granted; opening media session=7 host=last")},
       "last"},
      // A desktop name is the host's own text: in any other line it names nothing.
      {{event_line("INFO", "tavren_client",
                   "tavren-client invoked args=connect b t - \"x session granted; opening media "
                   "session=1 host=forged\""),
        real},
       "desk-12"},
      {{"session granted; opening media session=1 host=forged", real}, "desk-12"},
      {{std::string(kStamp) + "  INFO vesk_client: session granted; opening media host=forged"},
       std::nullopt},
      {{event_line("WARN", "vesk_client", "session granted; opening media session=1 host=w")},
       std::nullopt},
      {{event_line("INFO", "vesk_client::x", "session granted; opening media session=1 host=w")},
       std::nullopt},
      {{event_line("INFO", "vesk_client", "session granted; opening media session=1 host=")},
       std::nullopt},
      {{event_line("INFO", "vesk_client", "session granted; opening media session=1 hostile=a")},
       std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(granted_host(c.lines), c.host) << (c.lines.empty() ? "" : c.lines[0]);
  }
}

// The grant event as the programs' logger writes it, so that the scan and the viewer's
// line cannot drift apart.
TEST(GrantedHost, ReadsTheLoggersOwnLine) {
  // Fields follow the host here, so its value has to end at the space before the next one.
  log::Event grant{std::chrono::system_clock::now(),
                   log::Level::Info,
                   "vesk_client",
                   "session granted; opening media",
                   {{"session", "c0ffee"}, {"host", "desk-9"}, {"relay", true}, {"attempt", 2}}};
  const std::string plain = log::format_line(grant, false);
  const std::string coloured = log::format_line(grant, true);
  EXPECT_EQ(granted_host(lines_of(plain)), "desk-9") << plain;
  EXPECT_EQ(granted_host(lines_of(coloured)), "desk-9") << coloured;
}

TEST(UnixMsText, DatesAndCounts) {
  EXPECT_EQ(format_unix_ms_utc(0), "1970-01-01 00:00:00 UTC");
  // The odd 999 milliseconds are dropped, not rounded up to 16:13:24.
  EXPECT_EQ(format_unix_ms_utc(1'781'540'003'999), "2026-06-15 16:13:23 UTC");
  EXPECT_EQ(format_unix_ms_utc(185'480'451'503'999'999), "5879611-07-11 23:59:59 UTC");
  // One millisecond past the last time shown as a date, the text changes to the plain count.
  EXPECT_EQ(format_unix_ms_utc(185'480'451'504'000'000), "185480451504000000 ms since the epoch");
  EXPECT_EQ(format_unix_ms_utc(UINT64_MAX), "18446744073709551615 ms since the epoch");
}

}  // namespace
}  // namespace tavren::desktop
