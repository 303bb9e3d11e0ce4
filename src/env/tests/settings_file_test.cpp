/*
 * Tests how TOML text becomes setting values, and how the machine's settings file is located,
 * loaded and reported. The ParseMachineSettings tests hand text straight to the parser and look at
 * the values and at the notes on skipped entries. The LoadMachineSettings tests go through a real
 * file: the fixture writes it to a temporary folder, points TAVREN_SETTINGS_FILE at it before
 * loading, and the test checks both the returned overlay and the captured log events. A file that
 * fails as a whole yields no values and one error, while a bad entry costs only itself.
 */
#include "env/settings_file.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "env/log.hpp"
#include "platform/native_path.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::env {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// One TOML document that yields a single setting: the full name it is stored under and the exact
// text stored.
struct ValueCase {
  const char* toml;
  const char* name;
  const char* stored;
};

// Keys are upper-cased behind TAVREN_, so client_max_fps is stored as TAVREN_CLIENT_MAX_FPS.
// Integers come out in decimal whatever base they were written in: 0x10 gives 16 and 0b101 gives
// 5.
TEST(ParseMachineSettings, TurnsValuesIntoText) {
  // Floats are written without an exponent and without a needless fraction: 2.0 gives 2 and 1e-7
  // gives 0.0000001. The last two rows hold keys that differ only in case. TOML counts them as
  // separate keys, but they fold to one name, and the entry that comes last, both in the document
  // and in byte order, wins.
  const ValueCase cases[] = {
      {"cc = \"bbr\"", "TAVREN_CC", "bbr"},
      {"cc = \"  spaced\\tout  \"", "TAVREN_CC", "  spaced\tout  "},
      {"cc = ''", "TAVREN_CC", ""},
      {"dscp = 46", "TAVREN_DSCP", "46"},
      {"dscp = -7", "TAVREN_DSCP", "-7"},
      {"dscp = +5", "TAVREN_DSCP", "5"},
      {"dscp = 0x10", "TAVREN_DSCP", "16"},
      {"dscp = 0o17", "TAVREN_DSCP", "15"},
      {"dscp = 0b101", "TAVREN_DSCP", "5"},
      {"dscp = 1_000", "TAVREN_DSCP", "1000"},
      {"x = -9223372036854775808", "TAVREN_X", "-9223372036854775808"},
      {"x = 2.0", "TAVREN_X", "2"},
      {"x = 2.5", "TAVREN_X", "2.5"},
      {"x = 0.1", "TAVREN_X", "0.1"},
      {"x = -0.0", "TAVREN_X", "-0"},
      {"x = 1e21", "TAVREN_X", "1000000000000000000000"},
      {"x = 1e-7", "TAVREN_X", "0.0000001"},
      {"x = nan", "TAVREN_X", "NaN"},
      {"x = -nan", "TAVREN_X", "NaN"},
      {"x = inf", "TAVREN_X", "inf"},
      {"x = -inf", "TAVREN_X", "-inf"},
      {"x = true", "TAVREN_X", "true"},
      {"x = false", "TAVREN_X", "false"},
      {"client_max_fps = 60", "TAVREN_CLIENT_MAX_FPS", "60"},
      {"Cc = 'a'\nCC = 'b'\ncC = 'c'", "TAVREN_CC", "c"},
      {"CC = 'b'\nCc = 'a'", "TAVREN_CC", "a"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_machine_settings(c.toml);
    ASSERT_TRUE(parsed.ok()) << c.toml;
    // The count shows that something was stored at all, which the text alone would not show for
    // the row that expects an empty string.
    EXPECT_EQ(parsed->values.size(), 1u) << c.toml;
    EXPECT_EQ(parsed->values[c.name], c.stored) << c.toml;
    EXPECT_TRUE(parsed->notes.empty()) << c.toml;
  }
}

// Covers a fraction with no exact binary form, the smallest subnormal and the largest finite
// double, which takes 309 digits when written without an exponent.
TEST(ParseMachineSettings, FloatTextReadsBackTheSameDouble) {
  for (double value : {1.0 / 3, 5e-324, 1.7976931348623157e308, 123456.789, -2.5e-10}) {
    const std::string text = setting_text_of_float(value);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    double back = 0;
    // from_chars ignores the locale and leaves back at 0 when it fails, a value none of the cases
    // has, so a failed read cannot pass the exact comparison.
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, value) << text;
  }
}

// Only zeta is usable here. A table is noted once under its top-level key and not entered:
// dotted.key is reported as dotted, and inner gets no note of its own.
TEST(ParseMachineSettings, NotesTheEntriesItSkipsInKeyOrder) {
  auto parsed = parse_machine_settings(
      "zeta = 1\n"
      "\"a-b\" = 1\n"
      "\"with space\" = 1\n"
      "\"a.b\" = 1\n"
      "\"\xc3\xa9t\xc3\xa9\" = 1\n"
      "\"\" = 1\n"
      "vesk_dscp = 1\n"
      "TAVREN_TAVREN_CC = 'x'\n"
      "Tavren_Vesk_x = 1\n"
      "list = [1, 2]\n"
      "when = 1979-05-27T07:32:00Z\n"
      "day = 1979-05-27\n"
      "clock = 07:32:00\n"
      "inline = { a = 1 }\n"
      "dotted.key = 1\n"
      "[section]\n"
      "inner = 1\n");
  ASSERT_THAT(parsed, ::tavren::testing::IsOk());
  // Sorted by the bytes of the key, not by place in the document: the empty key first, capitals
  // before small letters, and the key starting with byte 0xC3 after the ASCII ones. Prefixes are
  // recognised in any case and stripped repeatedly, so Tavren_Vesk_x leads to the advice to write
  // x.
  const std::vector<std::string> expected = {
      ": a key is letters, digits and _ only",
      "TAVREN_TAVREN_CC: write the setting's name without its prefix (cc)",
      "Tavren_Vesk_x: write the setting's name without its prefix (x)",
      "a-b: a key is letters, digits and _ only",
      "a.b: a key is letters, digits and _ only",
      "clock: a datetime is not a setting's value (a string, number or boolean is)",
      "day: a datetime is not a setting's value (a string, number or boolean is)",
      "dotted: a table is not a setting's value (a string, number or boolean is)",
      "inline: a table is not a setting's value (a string, number or boolean is)",
      "list: a array is not a setting's value (a string, number or boolean is)",
      "section: a table is not a setting's value (a string, number or boolean is)",
      "vesk_dscp: write the setting's name without its prefix (dscp)",
      "when: a datetime is not a setting's value (a string, number or boolean is)",
      "with space: a key is letters, digits and _ only",
      "\xc3\xa9t\xc3\xa9: a key is letters, digits and _ only",
  };
  EXPECT_EQ(parsed->notes, expected);
  ASSERT_EQ(parsed->values.size(), 1u);
  EXPECT_EQ(parsed->values["TAVREN_ZETA"], "1");
}

// A repeated key, a missing value, an unclosed table header and text after a value each fail the
// whole parse instead of becoming a note.
TEST(ParseMachineSettings, RefusesWhatIsNotToml) {
  for (const char* text : {"cc = 'a'\ncc = 'b'\n", "cc = ", "[a\nx=1", "cc = 'a' junk"}) {
    auto parsed = parse_machine_settings(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_FALSE(parsed.error().full().empty());
  }
}

// TAVREN_SETTINGS_FILE names the file outright, spaces included. Without it the path is
// settings.toml in the Tavren folder under ProgramData, a variable that is honoured on other
// systems too.
TEST(MachineSettingsPath, ChosenFileOrTheMachineFolder) {
  ScopedEnv env;
  // Both names are pinned, since either may already be set on the machine that runs the test.
  env.set("ProgramData", "/srv/pd").unset("TAVREN_SETTINGS_FILE");
  EXPECT_EQ(machine_data_dir(), std::filesystem::path("/srv/pd/Tavren"));
  EXPECT_EQ(machine_settings_path(), std::filesystem::path("/srv/pd/Tavren/settings.toml"));
  env.set("TAVREN_SETTINGS_FILE", "/tmp/x y.toml");
  EXPECT_EQ(machine_settings_path(), std::filesystem::path("/tmp/x y.toml"));
  // Taken as the system's text (UTF-16 on Windows), never as the ANSI code page's.
  env.set("TAVREN_SETTINGS_FILE", "/tmp/Z\xC3\xBCrich \xF0\x9F\x98\x80.toml");
  // The last character lies beyond U+FFFF and takes a surrogate pair in UTF-16, so this also
  // checks that path_text returns the very UTF-8 bytes that were set.
  EXPECT_EQ(platform::path_text(machine_settings_path()),
            "/tmp/Z\xC3\xBCrich \xF0\x9F\x98\x80.toml");
#ifndef _WIN32  // Windows has its known folder where the variable is unset
  env.unset("ProgramData").unset("TAVREN_SETTINGS_FILE");
  EXPECT_EQ(machine_settings_path(), std::filesystem::path("/etc/Tavren/settings.toml"));
#endif
}

class LoadMachineSettings : public ::testing::Test {
 protected:
  // Writes the text as settings.toml and sets the variable before loading, as the loader finds the
  // file through it. What the load logs ends up in capture_.
  SettingsOverlay load_text(std::string_view text) {
    env_.set("TAVREN_SETTINGS_FILE", dir_.write("settings.toml", text).string());
    return load_machine_settings();
  }

  // Destruction runs in reverse order, so the folder outlives the environment scope whose variable
  // points into it.
  TempDir dir_;
  ScopedEnv env_;
  log::Capture capture_;
};

// Having no settings file is a normal state: the overlay still carries the path that was tried,
// but nothing is logged.
TEST_F(LoadMachineSettings, MissingFileIsSilent) {
  env_.set("TAVREN_SETTINGS_FILE", (dir_ / "absent.toml").string());
  const SettingsOverlay overlay = load_machine_settings();
  EXPECT_EQ(overlay.path, dir_ / "absent.toml");
  EXPECT_TRUE(overlay.values.empty());
  EXPECT_TRUE(capture_.events().empty());
}

// A path that exists but gives no usable text is told apart from a missing one by exactly one
// error event.
TEST_F(LoadMachineSettings, UnreadableFileIsAnError) {
  // The capture is cleared because both paths share it. A failing ASSERT returns from this lambda
  // only, so the second path is still tried.
  const auto check = [&](const std::filesystem::path& path) {
    capture_.clear();
    env_.set("TAVREN_SETTINGS_FILE", path.string());
    const SettingsOverlay overlay = load_machine_settings();
    EXPECT_TRUE(overlay.values.empty());
    const auto events = capture_.events();
    ASSERT_EQ(events.size(), 1u) << path;
    EXPECT_EQ(events[0].level, log::Level::Error);
    EXPECT_EQ(events[0].target, "tavren::env");
    EXPECT_EQ(events[0].message,
              "settings: the settings file is there and cannot be read; nothing in it applies");
    EXPECT_EQ(events[0].field("path"), path.string());
    EXPECT_FALSE(events[0].field("error").value_or("").empty());
  };
  check(dir_.path());  // a folder in its place
  // Byte 0xE9 followed by a quotation mark is not valid UTF-8, and that counts as unreadable
  // rather than as invalid TOML.
  check(dir_.write("latin1.toml", "cc = \"caf\xe9\"\n"));
}

// Pipes, FIFOs and devices are this machine's.
#ifndef _WIN32
TEST_F(LoadMachineSettings, DeviceFifoAndHugeFileAreRefusedPromptly) {
  // The link is followed: the expected reason names the character device behind it.
  std::filesystem::create_symlink("/dev/zero", dir_ / "zero.toml");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would already hang.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.toml").c_str(), 0600), 0);
  // The temporary stream creates an empty file and closes it at once, so that resize_file has
  // something to stretch.
  std::ofstream{dir_ / "huge.toml"};
  // Sparse, and so large that reading it would take many minutes: the bound below only leaves
  // a loaded machine room, as reading the device or the FIFO would never end.
  std::filesystem::resize_file(dir_ / "huge.toml", std::uintmax_t{1} << 40);
  // The size in the last reason is 1 << 40, and the limit of 4194304 bytes is 4 * 1024 * 1024.
  const std::pair<const char*, const char*> cases[] = {
      {"zero.toml", "not a regular file but a character device; it is not read"},
      {"fifo.toml", "not a regular file but a FIFO; it is not read"},
      {"huge.toml", "the file is too large to read (1099511627776 bytes; at most 4194304)"},
  };
  for (const auto& [name, reason] : cases) {
    capture_.clear();
    env_.set("TAVREN_SETTINGS_FILE", (dir_ / name).string());
    // A steady clock keeps a change of the system time from upsetting the bound.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(load_machine_settings().values.empty()) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << name;
    const auto events = capture_.events();
    ASSERT_EQ(events.size(), 1u) << name;
    EXPECT_EQ(events[0].message,
              "settings: the settings file is there and cannot be read; nothing in it applies");
    EXPECT_EQ(events[0].field("error"), std::string(reason));
  }
}
#endif

// The second cc makes the whole document invalid, so the correct dscp line is dropped with it.
TEST_F(LoadMachineSettings, InvalidTomlAppliesNothing) {
  const SettingsOverlay overlay = load_text("cc = 'a'\ndscp = 1\ncc = 'b'\n");
  EXPECT_TRUE(overlay.values.empty());
  const auto events = capture_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Error);
  EXPECT_EQ(events[0].message,
            "settings: the settings file is not valid TOML; nothing in it applies");
  EXPECT_EQ(events[0].field("path"), (dir_ / "settings.toml").string());
  EXPECT_FALSE(events[0].field("error").value_or("").empty());
}

// The two bad entries are warned about first, in key order, and the summary comes last. The two
// good entries still apply.
TEST_F(LoadMachineSettings, WarnsPerNoteThenSummarises) {
  const SettingsOverlay overlay =
      load_text("udp_recv_buffer = 1\ncc = 'bbr'\nlist = []\nx-y = 2\n");
  EXPECT_EQ(overlay.values.size(), 2u);
  const auto events = capture_.events();
  ASSERT_EQ(events.size(), 3u);
  const std::string path = (dir_ / "settings.toml").string();
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_EQ(events[0].message,
            "settings: a line in the settings file was not used: list: a array is not a "
            "setting's value (a string, number or boolean is)");
  EXPECT_EQ(events[0].field("path"), path);
  EXPECT_EQ(events[1].message,
            "settings: a line in the settings file was not used: x-y: a key is letters, digits "
            "and _ only");
  EXPECT_EQ(events[2].level, log::Level::Info);
  EXPECT_EQ(events[2].message,
            "settings: read the machine settings file (the environment wins over it)");
  EXPECT_EQ(events[2].field("path"), path);
  // The names are sorted: udp_recv_buffer stands first in the file but second here.
  EXPECT_EQ(events[2].field("settings"), "[\"TAVREN_CC\", \"TAVREN_UDP_RECV_BUFFER\"]");
  for (const auto& event : events)
    EXPECT_EQ(event.target, "tavren::env");
}

// An empty file is valid TOML, so unlike a missing one it is still reported as read.
TEST_F(LoadMachineSettings, EmptyFileListsNoNames) {
  EXPECT_TRUE(load_text("").values.empty());
  const auto events = capture_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("settings"), "[]");
}

}  // namespace
}  // namespace tavren::env
