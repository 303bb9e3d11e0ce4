/*
 * Tests where a setting's value is taken from: the environment first, then the older VESK_ name
 * there, then the settings file. The fixture writes a small file and gives each test a fresh
 * SettingsLookup, which holds the loaded file and remembers what it has already reported. read and
 * read_os follow the same order and differ in how they treat bytes that are not valid Unicode. The
 * file is loaded at the first need and kept, while the environment is consulted on every call.
 */
#include "env/settings.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "env/log.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::env {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Compared as a whole, so the runs of spaces inside the text count too.
const std::string kLegacyWarning =
    "env: VESK_ZZ_CC still works and was used, but it is the old name -- rename              it "
    "to TAVREN_ZZ_CC. Both are read while the rename settles; the new name              wins if "
    "you set both";

// A lookup of its own over a settings file of the test's making, with the test's names
// cleared from the environment.
class Lookup : public ::testing::Test {
 protected:
  // lookup_ is already constructed when this body runs, yet it must use the file named here, so
  // the path has to be taken up at the first lookup and not at construction.
  Lookup() {
    env_.unset("TAVREN_ZZ_CC").unset("VESK_ZZ_CC").unset("TAVREN_ZZ_DSCP").unset("VESK_ZZ_DSCP");
    env_.set("TAVREN_SETTINGS_FILE",
             dir_.write("settings.toml", "zz_cc = 'from-file'\nzz_dscp = 46\n").string());
  }

  // Leaves out the Info events for loading and using the file, so in these tests the count is that
  // of the older-name warnings.
  std::vector<log::Event> warnings() const {
    std::vector<log::Event> found;
    for (auto& event : capture_.events()) {
      if (event.level == log::Level::Warn) found.push_back(event);
    }
    return found;
  }

  TempDir dir_;
  ScopedEnv env_;
  SettingsLookup lookup_;
  log::Capture capture_;
};

// The two environment variables of one row, the value the lookup must return, and whether the
// older name supplied it and so causes a warning.
struct OrderCase {
  const char* current;  // nullptr: unset
  const char* legacy;
  const char* expected;
  bool warned;
};

// An empty variable counts as set: an empty current name hides the older one, and an empty older
// name hides the file and still warns.
TEST_F(Lookup, EnvironmentThenOlderNameThenFile) {
  const OrderCase cases[] = {
      {"env", nullptr, "env", false}, {"env", "old", "env", false},
      {"", "old", "", false},         {nullptr, "old", "old", true},
      {nullptr, "", "", true},        {nullptr, nullptr, "from-file", false},
  };
  for (const auto& c : cases) {
    // Each row needs its own lookup, since one that has warned about VESK_ZZ_CC stays silent about
    // it in later rows.
    SettingsLookup lookup;
    ScopedEnv env;
    c.current ? env.set("TAVREN_ZZ_CC", c.current) : env.unset("TAVREN_ZZ_CC");
    c.legacy ? env.set("VESK_ZZ_CC", c.legacy) : env.unset("VESK_ZZ_CC");
    capture_.clear();
    EXPECT_EQ(lookup.read("TAVREN_ZZ_CC"), c.expected) << c.expected;
    EXPECT_EQ(lookup.read_os("TAVREN_ZZ_CC"), c.expected) << c.expected;
    // Two reads but at most one warning, as read and read_os share the record of what was
    // reported.
    EXPECT_EQ(warnings().size(), c.warned ? 1u : 0u) << c.expected;
  }
}

TEST_F(Lookup, NothingWhenNoSourceHasIt) {
  EXPECT_EQ(lookup_.read("TAVREN_ZZ_NOWHERE"), std::nullopt);
  EXPECT_EQ(lookup_.read_os("TAVREN_ZZ_NOWHERE"), std::nullopt);
  // Only TAVREN_ names have an older name or a file entry.
  env_.set("VESK_ZZ_CC", "old");
  // The older name is set and the file has zz_cc, but a name without the prefix, or with it in
  // small letters, reaches neither.
  EXPECT_EQ(lookup_.read("ZZ_CC"), std::nullopt);
  EXPECT_EQ(lookup_.read("tavren_ZZ_CC"), std::nullopt);
}

// Bytes that are no UTF-8 are this machine's; on Windows, unpaired surrogates are (the
// platform's own tests).
#ifndef _WIN32
TEST_F(Lookup, InvalidUnicodeIsAbsentAsTextButTakenAsNative) {
  // Byte 0xE9 opens a multi-byte UTF-8 sequence that is never completed. read passes over such a
  // value to the next source, while read_os returns the bytes as they are.
  env_.set("TAVREN_ZZ_CC", "caf\xe9");
  EXPECT_EQ(lookup_.read("TAVREN_ZZ_CC"), "from-file");
  EXPECT_EQ(lookup_.read_os("TAVREN_ZZ_CC"), "caf\xe9");

  env_.unset("TAVREN_ZZ_CC").set("VESK_ZZ_CC", "caf\xe9");
  EXPECT_EQ(lookup_.read("TAVREN_ZZ_CC"), "from-file");
  // read did not use the older value, so there is nothing to warn about until read_os does.
  EXPECT_TRUE(warnings().empty());
  EXPECT_EQ(lookup_.read_os("TAVREN_ZZ_CC"), "caf\xe9");
  EXPECT_EQ(warnings().size(), 1u);
}
#endif

TEST_F(Lookup, WarnsOncePerOlderName) {
  env_.set("VESK_ZZ_CC", "old").set("VESK_ZZ_DSCP", "8");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lookup_.read("TAVREN_ZZ_CC"), "old");
    EXPECT_EQ(lookup_.read_os("TAVREN_ZZ_CC"), "old");
  }
  auto found = warnings();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].target, "tavren::env");
  EXPECT_EQ(found[0].message, kLegacyWarning);
  EXPECT_EQ(found[0].field("legacy"), "VESK_ZZ_CC");
  EXPECT_EQ(found[0].field("current"), "TAVREN_ZZ_CC");

  // The record is kept per name, so a second older name gets a warning of its own.
  EXPECT_EQ(lookup_.read("TAVREN_ZZ_DSCP"), "8");
  EXPECT_EQ(warnings().size(), 2u);
}

// Repeated lookups report a name once, whichever of the two read methods is used.
TEST_F(Lookup, NotesOncePerNameFromTheFile) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lookup_.read("TAVREN_ZZ_CC"), "from-file");
    EXPECT_EQ(lookup_.read_os("TAVREN_ZZ_DSCP"), "46");
  }
  const auto notes = capture_.with_message("settings: TAVREN_ZZ_CC comes from the settings file");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].level, log::Level::Info);
  EXPECT_EQ(notes[0].target, "tavren::env");
  EXPECT_EQ(notes[0].field("setting"), "TAVREN_ZZ_CC");
  EXPECT_EQ(notes[0].field("path"), (dir_ / "settings.toml").string());
  EXPECT_EQ(capture_.with_message("settings: TAVREN_ZZ_DSCP comes from the settings file").size(),
            1u);
}

TEST_F(Lookup, ReadsTheFileOnceAndTheEnvironmentEveryTime) {
  EXPECT_EQ(lookup_.read("TAVREN_ZZ_CC"), "from-file");
  // The file was loaded by the lookup above, so this new content must go unnoticed.
  dir_.write("settings.toml", "zz_cc = 'changed'\n");
  EXPECT_EQ(lookup_.read("TAVREN_ZZ_CC"), "from-file");
  // A variable set later takes effect at once, and removing it brings back the value from the
  // loaded file.
  env_.set("TAVREN_ZZ_CC", "env");
  EXPECT_EQ(lookup_.read("TAVREN_ZZ_CC"), "env");
  env_.unset("TAVREN_ZZ_CC");
  EXPECT_EQ(lookup_.read("TAVREN_ZZ_CC"), "from-file");
  EXPECT_EQ(
      capture_
          .with_message("settings: read the machine settings file (the environment wins over it)")
          .size(),
      1u);
}

TEST_F(Lookup, AFileThatCannotBeUsedLeavesTheEnvironment) {
  // Written before the first lookup, so this is the version that gets loaded; the repeated key
  // makes it invalid.
  dir_.write("settings.toml", "zz_cc = 'a'\nzz_cc = 'b'\n");
  env_.set("TAVREN_ZZ_DSCP", "8");
  EXPECT_EQ(lookup_.read("TAVREN_ZZ_CC"), std::nullopt);
  EXPECT_EQ(lookup_.read("TAVREN_ZZ_DSCP"), "8");
  // Both lookups had a use for the file or ran after it failed, yet the failure is logged once.
  EXPECT_EQ(
      capture_.with_message("settings: the settings file is not valid TOML; nothing in it applies")
          .size(),
      1u);
}

// Eight threads race for the first lookup. Each must see the loaded values, while the load, the
// file note and the older-name warning appear once each.
TEST_F(Lookup, ConcurrentFirstLookupsLoadAndReportOnce) {
  env_.set("VESK_ZZ_DSCP", "8");
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this] {
      EXPECT_EQ(lookup_.read("TAVREN_ZZ_CC"), "from-file");
      EXPECT_EQ(lookup_.read("TAVREN_ZZ_DSCP"), "8");
    });
  }
  // The events may be counted only after all threads have ended.
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(
      capture_
          .with_message("settings: read the machine settings file (the environment wins over it)")
          .size(),
      1u);
  EXPECT_EQ(capture_.with_message("settings: TAVREN_ZZ_CC comes from the settings file").size(),
            1u);
  EXPECT_EQ(warnings().size(), 1u);
}

// The match includes the underscore and is case-sensitive, but the rest may be empty: TAVREN_
// gives VESK_, while TAVREN gives nothing.
TEST(LegacySettingName, OnlyForTheExactPrefix) {
  EXPECT_EQ(legacy_setting_name("TAVREN_CC"), "VESK_CC");
  EXPECT_EQ(legacy_setting_name("TAVREN_"), "VESK_");
  EXPECT_EQ(legacy_setting_name("TAVREN"), std::nullopt);
  EXPECT_EQ(legacy_setting_name("Tavren_CC"), std::nullopt);
}

}  // namespace
}  // namespace tavren::env
