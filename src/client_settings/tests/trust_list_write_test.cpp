#include "client_settings/trust_list_write.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "client_settings/tests/file_test_tools.hpp"
#include "env/log.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client_settings {
namespace {

namespace fs = std::filesystem;
using testing::HasError;
using testing::IsOk;
using testing::read_whole_file;

constexpr std::string_view kHeader =
    "# Tavren's trusted deployment roots, one certificate per entry.\n"
    "# Tavren manages this file: add and remove entries in Tavren (Settings, Deployments)\n"
    "# or with `tavren --trust <portal>` and `tavren --untrust <fingerprint>`.\n"
    "# Only the certificates count. These comments, including each SHA-256 line,\n"
    "# are notes for people and are never used to decide anything.\n";

std::vector<uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Stand-in certificates (the list never parses them). The first two fingerprints share
// their first eight digits, e603c07c.
const TrustedRoot kFirst = make_trust_entry(bytes("root-12649"), "https://portal.example/ca.pem",
                                            "2030-06-01T10:00:00Z", "CN=Example Root, O=Example");
const TrustedRoot kTwin =
    make_trust_entry(bytes("root-36544"), "/home/admin/twin.pem", "", "CN=Twin");
const TrustedRoot kOther = make_trust_entry(bytes("other-root"), " odd\tsource\x7f ", "", "");

constexpr std::string_view kFirstText =
    "\n"
    "# Source: https://portal.example/ca.pem\n"
    "# Added: 2030-06-01T10:00:00Z\n"
    "# Subject: CN=Example Root, O=Example\n"
    "# SHA-256: "
    "e6:03:c0:7c:70:6e:87:16:42:3b:18:1c:ce:d3:b9:34:67:3e:b7:36:e2:2a:6d:b1:40:43:1d:cc:de:a6:"
    "ef:b1\n"
    "-----BEGIN CERTIFICATE-----\n"
    "cm9vdC0xMjY0OQ==\n"
    "-----END CERTIFICATE-----\n";
constexpr std::string_view kOtherText =
    "\n"
    "# Source: odd source\n"
    "# SHA-256: "
    "d5:74:6d:e9:1a:2f:5a:65:01:63:d8:b1:23:ec:03:96:44:6c:7d:d2:4f:66:02:34:15:78:9a:82:ee:80:"
    "b0:3b\n"
    "-----BEGIN CERTIFICATE-----\n"
    "b3RoZXItcm9vdA==\n"
    "-----END CERTIFICATE-----\n";

using test_tools::ClockSleeper;

// The real files, with one operation made to fail.
class FailingListFiles final : public SettingsFiles {
 public:
  enum class Fail { None, Read, Write, Replace };
  Fail fail = Fail::None;
  Result<std::string> read(const fs::path& path) const override {
    if (fail == Fail::Read) return platform::os_error(EACCES);
    return SettingsFiles::read(path);
  }
  Status write(const fs::path& path, std::string_view text) const override {
    if (fail == Fail::Write) return Error("No space left on device (os error 28)");
    return SettingsFiles::write(path, text);
  }
  Status replace(const fs::path& from, const fs::path& to) const override {
    if (fail == Fail::Replace) return Error("Permission denied (os error 13)");
    return SettingsFiles::replace(from, to);
  }
};

class TrustListWriteTest : public ::testing::Test {
 protected:
  TrustListWriteTest() { clock_.set_wall(std::chrono::system_clock::now()); }

  std::string text() const { return read_whole_file(list_); }
  void leave(std::string_view text) const { dir_.write("tavren/trusted-roots.pem", text); }
  bool lock_exists() const { return fs::exists(dir_ / "tavren/trusted-roots.pem.lock"); }
  // Names in the list's folder other than the list itself.
  std::vector<std::string> others() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(list_.parent_path())) {
      if (e.path() != list_) names.push_back(e.path().filename().string());
    }
    return names;
  }
  SettingsEnv fake_time(const SettingsFiles& files = real_settings_files()) {
    return {files, clock_, sleeper_};
  }

  testing::TempDir dir_;
  fs::path list_ = dir_ / "tavren/trusted-roots.pem";
  platform::ManualClock clock_;
  // Coarse pauses: the waits here are judged by their end alone.
  ClockSleeper sleeper_{clock_, std::chrono::milliseconds(250)};
};

TEST_F(TrustListWriteTest, AddsLandInTheWritersFormAndReadBack) {
  auto added = trust_list_add(list_, kFirst);
  ASSERT_THAT(added, IsOk());
  EXPECT_EQ(*added, TrustAddOutcome::Added);
  EXPECT_EQ(text(), std::string(kHeader) + std::string(kFirstText));

  // Notes are cleaned again as they are written, so none can start a line of its own.
  TrustedRoot raw = kOther;
  raw.source = " odd\n# Added: forged\x7f ";
  raw.subject = "\t";
  ASSERT_THAT(trust_list_add(list_, raw), IsOk());
  EXPECT_EQ(text(), std::string(kHeader) + std::string(kFirstText) +
                        "\n# Source: odd # Added: forged\n" +
                        std::string(kOtherText.substr(kOtherText.find("# SHA-256"))));
  TrustedRoot read_back = kOther;
  read_back.source = "odd # Added: forged";
  EXPECT_EQ(read_trust_list(list_), (std::vector<TrustedRoot>{kFirst, read_back}));
  EXPECT_TRUE(others().empty());  // neither the lock nor a temporary file stays
}

TEST_F(TrustListWriteTest, ADuplicateLeavesTheFileByteForByte) {
  // A hand edit the writer would not make: other notes, CRLF, an unknown comment.
  const std::string hand = "# mine\r\n# Source: kept as it is\r\n" + kFirst.pem;
  leave(hand);
  TrustedRoot again = kFirst;
  again.source = "https://elsewhere.example/ca.pem";
  auto added = trust_list_add(list_, again);
  ASSERT_THAT(added, IsOk());
  EXPECT_EQ(*added, TrustAddOutcome::AlreadyPresent);
  EXPECT_EQ(text(), hand);
  EXPECT_FALSE(lock_exists());
}

TEST_F(TrustListWriteTest, ARewriteNormalisesWhatTheReaderKept) {
  leave(
      "stray text\r\n"
      "#   Source:   https://portal.example/ca.pem   \r\n"
      "# Added: 2030-06-01T10:00:00Z\r\n"
      "# Subject: CN=Example Root, O=Example\r\n"
      "# SHA-256: 00:11 (wrong, and never read)\r\n" +
      kFirst.pem + "\n-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  ASSERT_THAT(trust_list_add(list_, kOther), IsOk());
  EXPECT_EQ(text(), std::string(kHeader) + std::string(kFirstText) + std::string(kOtherText));
}

TEST_F(TrustListWriteTest, RemovalByPrefix) {
  struct Case {
    const char* what;
    std::vector<TrustedRoot> listed;
    std::string typed;
    std::optional<std::string> removed_source;  // nothing: no match
    std::vector<TrustedRoot> left;
  };
  const Case cases[] = {
      {"display form in capitals", {kFirst, kOther}, "  D5:74:6D:E9  ", "odd source", {kFirst}},
      {"the twins told apart", {kFirst, kTwin}, "e603c07ce3", "/home/admin/twin.pem", {kFirst}},
      {"no match", {kFirst, kOther}, "deadbeef", std::nullopt, {kFirst, kOther}},
      {"longer than any fingerprint", {kOther}, kOther.sha256 + "00", std::nullopt, {kOther}},
      {"the last entry", {kOther}, "d5746de9", "odd source", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = write_trust_list(c.listed);
    leave(before);
    auto removed = update_trust_list(list_, c.typed);
    ASSERT_THAT(removed, IsOk());
    ASSERT_EQ(removed->has_value(), c.removed_source.has_value());
    if (c.removed_source) {
      EXPECT_EQ((*removed)->source, *c.removed_source);
      EXPECT_EQ(text(), write_trust_list(c.left));
    } else {
      EXPECT_EQ(text(), before);
    }
    EXPECT_FALSE(lock_exists());
  }
  EXPECT_EQ(text(), kHeader);  // the last case left the header alone
}

TEST_F(TrustListWriteTest, RemovalRefusals) {
  const std::string before = write_trust_list({kFirst, kTwin});
  leave(before);
  // The digits of a typed label count, the rest does not: seven in all.
  EXPECT_THAT(update_trust_list(list_, "fingerprint: e6:03:c"),
              HasError("give at least 8 hex characters of the fingerprint"));
  EXPECT_THAT(update_trust_list(list_, "E6:03:C0:7C"),
              HasError("2 trusted roots start with e603c07c; give more of the fingerprint"));
  EXPECT_EQ(text(), before);

  // Too short a prefix takes no lock: a held one does not make it wait.
  EXPECT_THAT(update_trust_list(dir_ / "none/trusted-roots.pem", "1234567", fake_time()),
              HasError("give at least 8"));
  EXPECT_FALSE(fs::exists(dir_ / "none"));
}

TEST_F(TrustListWriteTest, TwoEntriesWithOneFingerprintGoTogether) {
  TrustedRoot copy = kOther;
  copy.source = "a second copy";
  leave(write_trust_list({kOther, kFirst, copy}));
  auto removed = update_trust_list(list_, "d5746de91a");
  ASSERT_THAT(removed, IsOk());
  ASSERT_TRUE(removed->has_value());
  EXPECT_EQ(**removed, kOther);
  EXPECT_EQ(text(), write_trust_list({kFirst}));
}

// An entry as the writer puts it in the file, after the header.
std::string entry_text(const TrustedRoot& entry) {
  return write_trust_list({entry}).substr(kHeader.size());
}

TEST_F(TrustListWriteTest, AListThatIsNotTextIsLeftAlone) {
  const std::string before = write_trust_list({kFirst}) + "# \xff\n";
  leave(before);
  EXPECT_THAT(trust_list_add(list_, kOther), HasError("stream did not contain valid UTF-8"));
  EXPECT_THAT(update_trust_list(list_, kFirst.sha256), HasError("could not be read"));
  EXPECT_EQ(text(), before);
  EXPECT_FALSE(lock_exists());
}

TEST_F(TrustListWriteTest, ABlockThatDoesNotDecodeIsCarriedThroughEveryChange) {
  // A hand-damaged block with its notes, line ends as the editor left them.
  const std::string damaged =
      "# Source: https://lost.example/ca.pem\r\n"
      "# Subject: CN=Lost\r\n"
      "-----BEGIN CERTIFICATE-----\r\n"
      "not base64!\r\n"
      "-----END CERTIFICATE-----\r\n";
  leave(write_trust_list({kFirst}) + "\n" + damaged + entry_text(kTwin));

  log::Capture logs;
  ASSERT_THAT(trust_list_add(list_, kOther), IsOk());
  EXPECT_EQ(text(),
            write_trust_list({kFirst}) + "\n" + damaged + entry_text(kTwin) + entry_text(kOther));
  const auto warnings = logs.with_message(
      "Tavren's trust list holds certificates that could not be decoded; they are kept as they "
      "stand, and the list is changed around them");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, log::Level::Warn);
  EXPECT_EQ(warnings[0].field("blocks"), "1");

  auto removed = update_trust_list(list_, kFirst.sha256);
  ASSERT_THAT(removed, IsOk());
  ASSERT_TRUE(removed->has_value());
  EXPECT_EQ(text(), std::string(kHeader) + "\n" + damaged + entry_text(kTwin) + entry_text(kOther));
  EXPECT_EQ(read_trust_list(list_), (std::vector<TrustedRoot>{kTwin, kOther}));
  EXPECT_FALSE(lock_exists());
}

TEST_F(TrustListWriteTest, ABlockCutOffByTheEndStaysLast) {
  // Anything written after it would be read as part of it.
  const std::string cut_off = "# Source: half a copy\n-----BEGIN CERTIFICATE-----\nAAAA";
  leave(write_trust_list({kFirst}) + "\n" + cut_off);
  ASSERT_THAT(trust_list_add(list_, kOther), IsOk());
  EXPECT_EQ(text(), write_trust_list({kFirst, kOther}) + "\n" + cut_off);
  EXPECT_EQ(read_trust_list(list_), (std::vector<TrustedRoot>{kFirst, kOther}));
  ASSERT_THAT(update_trust_list(list_, kOther.sha256), IsOk());
  EXPECT_EQ(text(), write_trust_list({kFirst}) + "\n" + cut_off);
}

// The real files, counting the list's rewrites.
class CountingFiles final : public SettingsFiles {
 public:
  Status write(const fs::path& path, std::string_view text) const override {
    ++writes;
    return SettingsFiles::write(path, text);
  }
  mutable int writes = 0;
};

TEST_F(TrustListWriteTest, AddingManyTakesOneRewrite) {
  leave(write_trust_list({kFirst}));
  CountingFiles files;
  TrustedRoot listed_again = kFirst;
  listed_again.source = "elsewhere";
  auto outcomes =
      trust_list_add_all(list_, {kOther, kTwin, kOther, listed_again}, fake_time(files));
  ASSERT_THAT(outcomes, IsOk());
  using enum TrustAddOutcome;
  EXPECT_EQ(*outcomes,
            (std::vector<TrustAddOutcome>{Added, Added, AlreadyPresent, AlreadyPresent}));
  EXPECT_EQ(files.writes, 1);
  EXPECT_EQ(text(), write_trust_list({kFirst, kOther, kTwin}));

  // Nothing new: nothing written.
  outcomes = trust_list_add_all(list_, {kTwin, kFirst}, fake_time(files));
  ASSERT_THAT(outcomes, IsOk());
  EXPECT_EQ(*outcomes, (std::vector<TrustAddOutcome>{AlreadyPresent, AlreadyPresent}));
  EXPECT_EQ(files.writes, 1);
  EXPECT_TRUE(others().empty());
}

// Its failing files speak in this machine's error numbers.
#ifndef _WIN32
TEST_F(TrustListWriteTest, AnUnreadableListSurvives) {
  const std::string before = write_trust_list({kFirst});
  leave(before);
  FailingListFiles files;
  files.fail = FailingListFiles::Fail::Read;
  EXPECT_THAT(trust_list_add(list_, kOther, fake_time(files)), HasError("Permission denied"));
  EXPECT_THAT(update_trust_list(list_, kFirst.sha256, fake_time(files)),
              HasError("Permission denied"));
  EXPECT_EQ(text(), before);
  EXPECT_FALSE(lock_exists());
}
#endif

TEST_F(TrustListWriteTest, AFailedSaveKeepsTheOldList) {
  const std::string before = write_trust_list({kFirst});
  leave(before);
  FailingListFiles files;
  for (const auto fail : {FailingListFiles::Fail::Write, FailingListFiles::Fail::Replace}) {
    files.fail = fail;
    EXPECT_THAT(trust_list_add(list_, kOther, fake_time(files)), HasError("os error"));
    EXPECT_THAT(update_trust_list(list_, kFirst.sha256, fake_time(files)), HasError("os error"));
    EXPECT_EQ(text(), before);
    EXPECT_TRUE(others().empty());  // the temporary file went as well
  }
}

TEST_F(TrustListWriteTest, AStaleLockIsTakenAndAFreshOneWaitedFor) {
  const std::string before = write_trust_list({kFirst});
  leave(before);
  const auto lock = dir_ / "tavren/trusted-roots.pem.lock";
  const auto age = [&](std::chrono::seconds ago) {
    dir_.write("tavren/trusted-roots.pem.lock", "");
    fs::last_write_time(lock, std::chrono::file_clock::from_sys(clock_.wall_now() - ago));
  };

  age(std::chrono::seconds(2));
  const auto start = clock_.monotonic_now();
  EXPECT_THAT(trust_list_add(list_, kOther, fake_time()),
              HasError("another client holds the settings lock"));
  EXPECT_GE(clock_.monotonic_now() - start, std::chrono::seconds(5));
  EXPECT_EQ(text(), before);
  EXPECT_TRUE(fs::exists(lock));  // not ours to delete

  // The client settings have a lock of their own.
  EXPECT_THAT(acquire_settings_lock(dir_ / "tavren/client.json.lock", fake_time()), IsOk());

  log::Capture logs;
  age(std::chrono::seconds(11));
  ASSERT_THAT(trust_list_add(list_, kOther, fake_time()), IsOk());
  EXPECT_EQ(
      logs.with_message("stealing an abandoned settings lock; a client was probably killed").size(),
      1u);
  EXPECT_EQ(read_trust_list(list_).size(), 2u);
  EXPECT_FALSE(fs::exists(lock));
}

// Windows has its known folder where the variables are unset.
#ifndef _WIN32
TEST(UntrustFingerprint, NeedsAPerUserFolder) {
  testing::ScopedEnv env;
  env.unset("APPDATA").unset("XDG_CONFIG_HOME").unset("HOME");
  EXPECT_THAT(untrust_fingerprint("d5746de91a2f"), HasError("no per-user configuration directory"));
}
#endif

}  // namespace
}  // namespace tavren::client_settings
