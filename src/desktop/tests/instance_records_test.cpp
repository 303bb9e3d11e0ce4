/*
 * Pins the exact bytes of the records that launches of the same copy leave for each other, and the
 * rules for taking the start-up lock. The format tests compare encoded text literally and feed the
 * parsers near-misses, so a change of key order, spacing or strictness shows here. The lock tests
 * work on a real file in a temporary folder but measure time on a manual clock, which the pauses
 * themselves move forward. Counting those pauses shows how long a launch would have waited,
 * without the test waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "desktop/instance/advert.hpp"
#include "desktop/instance/hand_over.hpp"
#include "desktop/instance/instance_files.hpp"
#include "desktop/instance/instance_lock.hpp"
#include "desktop/instance/wire.hpp"
#include "platform/clock.hpp"
#include "platform/file_info.hpp"
#include "support/temp_dir.hpp"

namespace tavren::desktop {
namespace {

using tavren::testing::TempDir;

const std::string kToken(64, 'a');

TEST(InstanceIdentity, KeyFoldsCaseAndHashIsFixed) {
  EXPECT_EQ(instance_key("/Opt/TAVREN/Tavren"), instance_key("/opt/tavren/tavren"));
  EXPECT_NE(instance_key("/opt/tavren/tavren"), instance_key("/opt/other/tavren"));
  // FNV-1a of the UTF-8 bytes: the same in every process and copy.
  EXPECT_EQ(instance_hash(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(instance_hash("a"), 0xaf63dc4c8601ec8cULL);
  // The hash is padded to sixteen hex digits, so 0x0123 gives 0000000000000123 and every name has
  // the same width.
  const InstanceFiles files("/run/tavren", 0x0123);
  EXPECT_EQ(files.lock(), "/run/tavren/instance-0000000000000123.lock");
  EXPECT_EQ(files.advert(), "/run/tavren/instance-0000000000000123.json");
  EXPECT_EQ(files.advert_temporary(42), "/run/tavren/instance-0000000000000123.json.42.tmp");
}

TEST(Advert, WrittenCompactAndReadStrictly) {
  const Advert advert{43005, kToken, 1234};
  EXPECT_EQ(encode_advert(advert), R"({"port":43005,"token":")" + kToken + R"(","pid":1234})");
  EXPECT_EQ(parse_advert(encode_advert(advert)), advert);

  struct Case {
    std::string text;
    bool valid;
  };
  // Unknown keys, any key order and trailing white space are accepted; anything else out of form
  // gives no advert at all. 65536 and 4294967296 are one past the 16-bit and 32-bit maxima, so a
  // parser that merely truncated would read both as 0.
  const Case cases[] = {
      {R"({"pid":7,"token":"t","port":1,"extra":[1]} )"
       "\n",
       true},
      {R"({"port":1,"token":"t"})", false},                   // missing pid
      {R"({"port":1,"port":2,"token":"t","pid":7})", false},  // repeated key
      {R"({"port":65536,"token":"t","pid":7})", false},       // port out of range
      {R"({"port":1,"token":"t","pid":4294967296})", false},  // pid out of range
      {R"({"port":-1,"token":"t","pid":7})", false},
      {R"([1,"t",7])", false},  // not an object
      {R"({"port":1,"token":"t","pid":7} x)", false},
      {"{\"port\":1,\"token\":\"\xFF\",\"pid\":7}", false},  // not UTF-8
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_advert(c.text).has_value(), c.valid) << c.text;
  }
}

TEST(Wire, WrittenAsOneLineAndReadStrictly) {
  EXPECT_EQ(encode_wire({"t", "/a \"b\""}), "{\"token\":\"t\",\"open\":\"/a \\\"b\\\"\"}\n");
  EXPECT_EQ(encode_wire({"t", std::nullopt}), "{\"token\":\"t\",\"open\":null}\n");

  EXPECT_EQ(parse_wire("{\"token\":\"t\",\"open\":\"x\"}\n"), (Wire{"t", "x"}));
  // A null `open` and an absent one mean the same, while a missing token or an `open` of another
  // type refuses the whole line.
  EXPECT_EQ(parse_wire(R"({"open":null,"token":"t","other":1})"), (Wire{"t", std::nullopt}));
  EXPECT_EQ(parse_wire(R"({"token":"t"})"), (Wire{"t", std::nullopt}));
  EXPECT_FALSE(parse_wire(R"({"open":"x"})"));
  EXPECT_FALSE(parse_wire(R"({"token":"t","token":"t"})"));
  EXPECT_FALSE(parse_wire(R"({"token":"t","open":1})"));
  EXPECT_FALSE(parse_wire(R"(["t","x"])"));
}

TEST(Wire, TokensMatchOnlyWhenWhollyEqual) {
  EXPECT_TRUE(tokens_match(kToken, kToken));
  EXPECT_FALSE(tokens_match(kToken.substr(1), kToken));
  EXPECT_FALSE(tokens_match(kToken + "a", kToken));
  // Case counts here, unlike in the instance key, which folds it.
  EXPECT_FALSE(tokens_match(std::string(64, 'A'), kToken));
  EXPECT_FALSE(tokens_match("", kToken));
}

// A lock file of a given age, against a manual clock that the waits move forward.
class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { clock_.set_wall(std::chrono::system_clock::now()); }
  // The clock then stands `age` after the time the file kept, which can be coarser than the
  // one it was given (a third of a second earlier, seen under Wine).
  void leave_lock_aged(std::chrono::seconds age) {
    dir_.write("instance.lock", "");
    std::filesystem::last_write_time(path(), std::filesystem::file_time_type::clock::now() - age);
    const auto info = platform::file_info(path());
    // A failure here leaves just this helper; the test body would go on with the clock as SetUp
    // left it.
    ASSERT_TRUE(info.ok());
    clock_.set_wall(info->modified + age);
  }
  std::filesystem::path path() const { return dir_ / "instance.lock"; }
  // Each pause advances the clock instead of sleeping. The result points into the fixture, so it
  // must not outlive the test.
  InstanceTiming timing() {
    return {&clock_, [this](std::chrono::milliseconds pause) {
              clock_.advance(pause);
              ++pauses_;
            }};
  }

  TempDir dir_;
  platform::ManualClock clock_;
  int pauses_ = 0;
};

TEST_F(InstanceLockTest, HeldUntilReleasedThenGone) {
  {
    auto lock = acquire_instance_lock(path(), timing());
    ASSERT_TRUE(lock);
    EXPECT_TRUE(std::filesystem::exists(path()));
  }
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_EQ(pauses_, 0);
}

TEST_F(InstanceLockTest, StaleLockIsTakenAtOnce) {
  leave_lock_aged(std::chrono::seconds(11));
  EXPECT_TRUE(acquire_instance_lock(path(), timing()));
  EXPECT_EQ(pauses_, 0);
}

// Three seconds old plus five of waiting makes eight, still short of stale, so the file must
// survive. At 15 ms a pause, five seconds take 5000 / 15 = 333 pauses, with two more allowed.
TEST_F(InstanceLockTest, FreshLockIsWaitedForFiveSecondsAndLeftAlone) {
  leave_lock_aged(std::chrono::seconds(3));
  EXPECT_FALSE(acquire_instance_lock(path(), timing()));
  EXPECT_GE(pauses_, 5000 / 15);
  EXPECT_LE(pauses_, 5000 / 15 + 2);
  EXPECT_TRUE(std::filesystem::exists(path()));
}

TEST_F(InstanceLockTest, LockTurningStaleWhileWaitedForIsTaken) {
  // Nine seconds old: stale once a little more than a second has passed, not at ten.
  leave_lock_aged(std::chrono::seconds(9));
  EXPECT_TRUE(acquire_instance_lock(path(), timing()));
  // 66 pauses make 990 ms, which leaves the lock at 9.99 s; the 67th brings it to 10.005 s. The
  // bounds, 65 to 69, leave a little room around that.
  EXPECT_GE(pauses_, 1000 / 15 - 1);
  EXPECT_LE(pauses_, 1000 / 15 + 3);
}

// With its folder missing the lock cannot be created however long one waits, so the call must fail
// without a single pause.
TEST_F(InstanceLockTest, OtherCreationFailuresDoNotWait) {
  EXPECT_FALSE(acquire_instance_lock(dir_ / "missing" / "instance.lock", timing()));
  EXPECT_EQ(pauses_, 0);
}

}  // namespace
}  // namespace tavren::desktop
