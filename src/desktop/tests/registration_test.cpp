#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "desktop/registration/register_at_start.hpp"
#include "desktop/registration/registry_entries.hpp"
#include "desktop/registration/ticket_handler.hpp"
#include "env/log.hpp"
#include "env/settings.hpp"
#include "platform/registry.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::desktop {
namespace {

using tavren::testing::HasError;
using tavren::testing::IsOk;
using tavren::testing::ScopedEnv;
using tavren::testing::TempDir;

// The system's own words for a refused registry change (Wine's differ from Windows').
std::string denied() {
  return platform::registry_error_text(platform::kRegistryAccessDenied);
}

const std::filesystem::path kExe = "/opt/Tavren/tavren";

// Records what is written and can refuse one write or one deletion.
class RecordingRegistry final : public platform::Registry {
 public:
  // The refusal matches one whole key, not its subkeys, and comes before the recording, so writes
  // lists just what was passed on to the hive.
  Status set_string(std::string_view key, std::optional<std::string_view> name,
                    std::string_view data) override {
    if (key == refuse_write_key) return platform::registry_error(platform::kRegistryAccessDenied);
    // Cuts off the 17 characters of "Software\Classes\" (8 + 1 + 7 + 1), which leaves keys in the
    // form registry_entries uses. A key shorter than that would make substr throw.
    writes.push_back({std::string(key.substr(17)),
                      name ? std::optional<std::string>(*name) : std::nullopt, std::string(data)});
    return hive.set_string(key, name, data);
  }
  Result<std::string> get_string(std::string_view key,
                                 std::optional<std::string_view> name) override {
    return hive.get_string(key, name);
  }
  Status delete_tree(std::string_view key) override {
    if (key == refuse_delete_key) return platform::registry_error(platform::kRegistryAccessDenied);
    // Recorded before the hive answers, so an attempt to delete a key that is not there shows up
    // as well.
    deletions.emplace_back(key);
    return hive.delete_tree(key);
  }

  // Open to the tests so that they can prepare keys without the preparation counting as a write.
  platform::MemoryRegistry hive;
  std::vector<RegistryEntry> writes;  // keys below Software\Classes
  std::vector<std::string> deletions;
  std::string refuse_write_key;
  std::string refuse_delete_key;
};

class RecordingProjection final : public HandlerProjection {
 public:
  void registered(const std::filesystem::path& exe) override { projected.push_back(exe); }
  void unregistered() override { ++removals; }
  std::vector<std::filesystem::path> projected;
  int removals = 0;
};

// A registry, a projection and a shell that record what happens to them.
struct Sandbox {
  RegistrationEnv env() {
    // The callback holds a pointer to this sandbox, so the returned environment must not outlive
    // it.
    return {registry_, projection_, [this] { ++shell_notices_; }};
  }
  void set_class(const std::string& key, const std::string& data) {
    // Goes straight to the hive, past the recording and the refusals. A failed assertion leaves
    // only this helper; the calling test goes on.
    ASSERT_THAT(registry_.hive.set_string("Software\\Classes\\" + key, std::nullopt, data), IsOk());
  }
  std::optional<std::string> class_value(const std::string& key) {
    return read_class_value(registry_, key);
  }
  RegistrationStatus status() { return registration_status(kExe, registry_); }

  RecordingRegistry registry_;
  RecordingProjection projection_;
  int shell_notices_ = 0;
  log::Capture logs_;
};

// Inheriting the sandbox lets tests name its members directly, while table tests can still create
// a separate Sandbox for each case.
class RegistrationTest : public ::testing::Test, public Sandbox {};

TEST_F(RegistrationTest, FourteenEntriesInOrder) {
  const std::string icon = "\"/opt/Tavren/tavren\",0";
  const std::string command = "\"/opt/Tavren/tavren\" \"%1\"";
  // Four entries for each of the two schemes, three for the extension and three for the program
  // identifier make fourteen. An entry without a name is the key's default value. The order is
  // part of the expectation, because the refusal test below counts how many entries come before a
  // given key.
  const std::vector<RegistryEntry> expected = {
      {"tavren", std::nullopt, "URL:Tavren ticket link"},
      {"tavren", "URL Protocol", ""},
      {"tavren\\DefaultIcon", std::nullopt, icon},
      {"tavren\\shell\\open\\command", std::nullopt, command},
      {"vesk", std::nullopt, "URL:Tavren ticket link"},
      {"vesk", "URL Protocol", ""},
      {"vesk\\DefaultIcon", std::nullopt, icon},
      {"vesk\\shell\\open\\command", std::nullopt, command},
      {".tavren", std::nullopt, "Tavren.Ticket"},
      {".tavren", "Content Type", "application/x-tavren-ticket"},
      {".tavren\\OpenWithProgids", "Tavren.Ticket", ""},
      {"Tavren.Ticket", std::nullopt, "Tavren ticket"},
      {"Tavren.Ticket\\DefaultIcon", std::nullopt, icon},
      {"Tavren.Ticket\\shell\\open\\command", std::nullopt, command},
  };
  EXPECT_EQ(registry_entries(kExe), expected);

  ASSERT_THAT(register_ticket_handler(kExe, env()), IsOk());
  EXPECT_EQ(registry_.writes, expected);
  EXPECT_EQ(projection_.projected, std::vector<std::filesystem::path>{kExe});
  // One notice covers the whole batch, not one for each entry.
  EXPECT_EQ(shell_notices_, 1);
  EXPECT_EQ(status(), RegistrationStatus::this_copy());
  EXPECT_EQ(class_value("tavren"), "URL:Tavren ticket link");
}

TEST_F(RegistrationTest, StatusFollowsBothSchemesAndTheExtension) {
  TempDir dir;
  // An empty file is enough, since the status only reports whether the other copy exists.
  const std::string existing = dir.write("other/tavren", "").string();
  const std::string own = "\"/opt/Tavren/tavren\" \"%1\"";
  struct Case {
    const char* name;
    std::function<void(Sandbox&)> arrange;
    RegistrationStatus expected;
  };
  const Case cases[] = {
      {"clean profile", [](Sandbox&) {}, RegistrationStatus::not_registered()},
      {"own path in other letter case",
       [](Sandbox& t) {
         t.set_class("tavren\\shell\\open\\command", "\"/OPT/tavren/TAVREN\" \"%1\"");
         t.set_class("vesk\\shell\\open\\command", "\"/opt/tavren/tavren\" \"%1\"");
         t.set_class(".tavren", "Tavren.Ticket");
       },
       RegistrationStatus::this_copy()},
      {"vesk removed by hand",
       [&](Sandbox& t) {
         // Only one of the two schemes has an open command. Both must lead to this copy, so half a
         // registration counts as none and the next start can repair it.
         t.set_class("tavren\\shell\\open\\command", own);
         t.set_class(".tavren", "Tavren.Ticket");
       },
       RegistrationStatus::not_registered()},
      {"extension names another program identifier",
       [&](Sandbox& t) {
         // Both schemes are right here, so the result hangs on the extension alone.
         t.set_class("tavren\\shell\\open\\command", own);
         t.set_class("vesk\\shell\\open\\command", own);
         t.set_class(".tavren", "Other.Ticket");
       },
       RegistrationStatus::not_registered()},
      {"another copy that exists",
       [&](Sandbox& t) {
         // One scheme pointing to another copy outweighs the other pointing to this one, and the
         // result carries that copy's path.
         t.set_class("tavren\\shell\\open\\command", "\"" + existing + "\" \"%1\"");
         t.set_class("vesk\\shell\\open\\command", own);
       },
       RegistrationStatus::other_copy(existing, true)},
      {"another copy that is gone, seen through vesk",
       [](Sandbox& t) { t.set_class("vesk\\shell\\open\\command", "  \"/gone/tavren\" \"%1\""); },
       RegistrationStatus::other_copy("/gone/tavren", false)},
      {"an open command without quotes",
       [](Sandbox& t) { t.set_class("tavren\\shell\\open\\command", "/gone/tavren %1"); },
       RegistrationStatus::not_registered()},
  };
  for (const Case& c : cases) {
    // A new sandbox for each case keeps keys set by one from deciding the status of the next.
    Sandbox fresh;
    c.arrange(fresh);
    EXPECT_EQ(fresh.status(), c.expected) << c.name;
  }
}

TEST_F(RegistrationTest, StatusSentencesAndDebugForms) {
  EXPECT_EQ(registration_status_text(RegistrationStatus::this_copy()),
            "This copy of Tavren opens .tavren files and tavren:// links.");
  EXPECT_EQ(registration_status_text(RegistrationStatus::other_copy("/a/tavren", true)),
            ".tavren files and tavren:// links open with another copy of Tavren: /a/tavren");
  EXPECT_EQ(registration_status_text(RegistrationStatus::other_copy("/a/tavren", false)),
            ".tavren files and tavren:// links are registered to a copy of Tavren that is no "
            "longer there: /a/tavren");
  EXPECT_EQ(registration_status_text(RegistrationStatus::not_registered()),
            ".tavren files and tavren:// links are not registered to open with Tavren.");
  EXPECT_EQ(registration_status_text(RegistrationStatus::unsupported()),
            "Opening links and files directly is not supported on this platform yet.");
  // Quotes inside the path are escaped with a backslash, so the end of the path stays recognisable
  // in a log field.
  EXPECT_EQ(debug_form(RegistrationStatus::other_copy("/a/\"b\"", false)),
            R"(OtherCopy { path: "/a/\"b\"", exists: false })");
  EXPECT_EQ(debug_form(RegistrationStatus::not_registered()), "NotRegistered");
}

TEST_F(RegistrationTest, CommandProgramPaths) {
  // Leading blanks and tabs are skipped and the text between the first pair of quotes is taken.
  // Without a closing quote the rest of the command counts as the path; without an opening one
  // there is no path, which is why the unquoted command above reads as not registered.
  EXPECT_EQ(command_exe_path(" \t\"C:\\T\\tavren.exe\" \"%1\""), "C:\\T\\tavren.exe");
  EXPECT_EQ(command_exe_path("\"/no/closing quote"), "/no/closing quote");
  EXPECT_EQ(command_exe_path("/unquoted %1"), std::nullopt);
  EXPECT_EQ(command_exe_path(""), std::nullopt);
  EXPECT_TRUE(same_exe_path("/opt/Tavren/tavren", kExe));
  EXPECT_FALSE(same_exe_path("/opt/tavren/tavren", kExe));
}

TEST_F(RegistrationTest, UnregisterRemovesLaunchersOnly) {
  // This program is not kExe and is written in capitals, yet it counts as a launcher and its key
  // goes. The vesk command names a different program and the extension another identifier, so
  // those two keys must survive.
  set_class("tavren\\shell\\open\\command", "\"/x/TAVREN.EXE\" \"%1\"");
  set_class("vesk\\shell\\open\\command", "\"/x/other-viewer\" \"%1\"");
  set_class(".tavren", "Other.Ticket");
  set_class("Tavren.Ticket", "Tavren ticket");
  ASSERT_THAT(unregister_ticket_handler(env()), IsOk());
  EXPECT_EQ(registry_.deletions, (std::vector<std::string>{"Software\\Classes\\tavren",
                                                           "Software\\Classes\\Tavren.Ticket"}));
  EXPECT_FALSE(class_value("tavren\\shell\\open\\command"));
  EXPECT_EQ(class_value("vesk\\shell\\open\\command"), "\"/x/other-viewer\" \"%1\"");
  EXPECT_EQ(class_value(".tavren"), "Other.Ticket");
  EXPECT_EQ(projection_.removals, 1);
  EXPECT_EQ(shell_notices_, 1);

  // Nothing left: the program identifier is not found, which is success.
  registry_.deletions.clear();
  ASSERT_THAT(unregister_ticket_handler(env()), IsOk());
  EXPECT_EQ(registry_.deletions, std::vector<std::string>{"Software\\Classes\\Tavren.Ticket"});
  // The projection and the shell are told even when no key was there to delete.
  EXPECT_EQ(projection_.removals, 2);
  EXPECT_EQ(shell_notices_, 2);

  ASSERT_THAT(register_ticket_handler(kExe, env()), IsOk());
  ASSERT_THAT(unregister_ticket_handler(env()), IsOk());
  EXPECT_EQ(status(), RegistrationStatus::not_registered());
  // After a full round trip the extension key goes too, because this time it names the launcher's
  // own identifier.
  EXPECT_FALSE(class_value(".tavren"));
}

TEST_F(RegistrationTest, RefusedWritesAndDeletionsStopWithTheSystemMessage) {
  registry_.refuse_write_key = "Software\\Classes\\vesk";
  EXPECT_THAT(register_ticket_handler(kExe, env()),
              HasError("writing HKCU\\Software\\Classes\\vesk: " + denied()));
  // The refused key is the fifth entry. The four tavren entries before it stay written, as nothing
  // is rolled back, and the projection is not reached.
  EXPECT_EQ(registry_.writes.size(), 4u);
  EXPECT_TRUE(projection_.projected.empty());
  EXPECT_EQ(shell_notices_, 1);  // of the four entries written

  registry_.refuse_write_key.clear();
  ASSERT_THAT(register_ticket_handler(kExe, env()), IsOk());
  registry_.refuse_delete_key = "Software\\Classes\\tavren";
  EXPECT_THAT(unregister_ticket_handler(env()),
              HasError("deleting HKCU\\Software\\Classes\\tavren: " + denied()));
  // The refused deletion is the first one tried, so the vesk key is still complete afterwards.
  EXPECT_EQ(class_value("vesk\\shell\\open\\command"), open_command_text(kExe));
  // Unlike a failed registration, a failed removal still reaches the projection.
  EXPECT_EQ(projection_.removals, 1);
  // One notice each for the partial registration, the complete one and the refused removal.
  EXPECT_EQ(shell_notices_, 3);
}

class RegisterAtStartTest : public RegistrationTest {
 protected:
  void SetUp() override {
    // Clears both opt-out variables and names a settings file that is never created, so the
    // choices of the machine running the tests stay out.
    env_.unset("TAVREN_NO_REGISTER").unset("VESK_NO_REGISTER");
    env_.set("TAVREN_SETTINGS_FILE", (dir_ / "none.toml").string());
  }
  std::vector<log::Event> events(std::string_view message) { return logs_.with_message(message); }

  ScopedEnv env_;
  TempDir dir_;
};

TEST_F(RegisterAtStartTest, CleanProfileIsRegistered) {
  register_at_start(kExe, env(), false);
  EXPECT_EQ(registry_.writes, registry_entries(kExe));
  const auto done = events("registered as the handler for tickets and ticket links");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].target, "tavren::register");
  // The field holds the status found before registering, not the one reached by it.
  EXPECT_EQ(done[0].field("previous"), "NotRegistered");
  EXPECT_EQ(done[0].field("exe"), kExe.string());
  EXPECT_EQ(shell_notices_, 1);

  // Registered now: left alone at the next start, and the shell is not bothered.
  registry_.writes.clear();
  register_at_start(kExe, env(), false);
  EXPECT_TRUE(registry_.writes.empty());
  EXPECT_EQ(shell_notices_, 1);
  const auto left = events("ticket handler registration left as it is");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].field("status"), "ThisCopy");
  EXPECT_EQ(left[0].field("opted_out"), "false");
}

TEST_F(RegisterAtStartTest, AnotherCopyIsLeftWhileItExists) {
  const std::string other = dir_.write("other/tavren", "").string();
  // Only one scheme names the other copy, which is enough to hold registration back for as long as
  // that file exists.
  set_class("tavren\\shell\\open\\command", "\"" + other + "\" \"%1\"");
  register_at_start(kExe, env(), false);
  EXPECT_TRUE(registry_.writes.empty());

  std::filesystem::remove(other);
  register_at_start(kExe, env(), false);
  EXPECT_EQ(status(), RegistrationStatus::this_copy());
  const auto done = events("registered as the handler for tickets and ticket links");
  // The first start registered nothing, so the single event belongs to the start after the file
  // was removed.
  ASSERT_EQ(done.size(), 1u);
  // The field quotes the path as a text, its backslashes escaped.
  std::string quoted;
  // For example, C:\a becomes C:\\a; a path without backslashes stays as it is.
  for (const char c : other)
    quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(done[0].field("previous"), "OtherCopy { path: \"" + quoted + "\", exists: false }");
}

TEST_F(RegisterAtStartTest, OptingOut) {
  struct Case {
    const char* value;
    bool opts_out;
  };
  for (const Case c : {Case{"0", false}, Case{"1", true}, Case{"no", true}, Case{"", true}}) {
    // Each value needs an unregistered profile. After the case "0" has registered, a shared
    // registry would leave later cases without writes even if their opt-out were ignored.
    Sandbox fresh;
    // The value is not read for its meaning: "no" opts out just as "1" does, while "0" does not.
    register_at_start(kExe, fresh.env(), registration_opted_out(c.value));
    EXPECT_EQ(fresh.registry_.writes.empty(), c.opts_out) << c.value;
    const auto left = fresh.logs_.with_message("ticket handler registration left as it is");
    ASSERT_EQ(left.size(), c.opts_out ? 1u : 0u) << c.value;
    if (c.opts_out) {
      EXPECT_EQ(left[0].field("opted_out"), "true");
    }
  }
}

TEST_F(RegisterAtStartTest, FailureIsOnlyLogged) {
  registry_.refuse_write_key = "Software\\Classes\\tavren";
  register_at_start(kExe, env(), false);
  // register_at_start returns nothing to its caller, so the warning is the only trace of the
  // failure; it carries the full error text of the registration.
  const auto warnings =
      events("could not register as the ticket handler: writing HKCU\\Software\\Classes\\tavren: " +
             denied());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, log::Level::Warn);
}

// The machine settings file opts out as well. Its lookup is loaded once per process, at the
// first lookup any test makes, so the check runs in a fresh process: re-executed, not forked
// from this one with the lookup already loaded.
TEST(RegisterAtStartSettingsFile, OptsOutToo) {
  // The style is a process-wide flag, so it is kept here and put back at the end for other death
  // tests.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Called only inside the exit statement, so the settings lookup happens in the child. Being a
  // function of its own, it also destroys the temporary folder and environment before std::exit,
  // which would not unwind them.
  const auto status_with_settings_file = [] {
    TempDir dir;
    ScopedEnv env;
    env.unset("TAVREN_NO_REGISTER").unset("VESK_NO_REGISTER");
    env.set("TAVREN_SETTINGS_FILE", dir.write("settings.toml", "no_register = 'yes'\n").string());
    // Starts empty, so a status other than NotRegistered would mean that the start registered
    // despite the file.
    platform::MemoryRegistry registry;
    NoProjection projection;
    register_at_start(kExe, {registry, projection},
                      registration_opted_out(tavren::env::read_setting_os("TAVREN_NO_REGISTER")));
    return registration_status(kExe, registry);
  };
  // Both the exit code and the printed status must match; the printed form tells which status was
  // found when the check fails.
  EXPECT_EXIT(
      {
        const RegistrationStatus status = status_with_settings_file();
        std::fprintf(stderr, "status after the start: %s\n", debug_form(status).c_str());
        std::exit(status == RegistrationStatus::not_registered() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "status after the start: NotRegistered\n");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace tavren::desktop
