/*
 * Checks the compiled-in identity and each text form made from a build: date, description, tag and
 * log event. Two fixed builds, one dated and one not, serve as samples, so apart from the first
 * test the results do not depend on how the program was built.
 */
#include "build_info/build_info.hpp"

#include <gtest/gtest.h>

#include "env/log.hpp"

namespace tavren::build_info {
namespace {

// 1735787045 is 2025-01-02T03:04:05Z, the date text expected in the tests below.
const BuildInfo kRelease{"1.0.11", "0123456789ab", 1735787045, true};
const BuildInfo kUndated{"1.0.11", "0123456789ab", 0, false};

TEST(BuildInfo, CompiledInIdentity) {
  const BuildInfo& info = build_info();
  // Has to change together with the version the build is given.
  EXPECT_EQ(info.version, "1.0.11");
  ASSERT_EQ(info.commit.size(), 12u);
  EXPECT_EQ(info.commit.find_first_not_of("0123456789abcdef"), std::string::npos);
#ifdef NDEBUG
  // The release flag must agree with NDEBUG, which also switches assert off.
  EXPECT_TRUE(info.release);
#else
  EXPECT_FALSE(info.release);
#endif
  // A round trip: the tag this build writes must be recognised as its own.
  EXPECT_EQ(compare_peer_build(build_tag(info)).kind, BuildMatch::Kind::Same);
}

TEST(FormatBuildTime, UtcCalendarText) {
  // Pairs on both sides of each limit: 253402300799 is the last second with a four-digit year, and
  // one second later the year needs a sign. 8210298412799 is the last second that has a text at
  // all. Only 0 means unknown, so -1 is an ordinary date just before 1970.
  const std::pair<int64_t, std::optional<std::string>> cases[] = {
      {0, std::nullopt},
      {1735787045, "2025-01-02T03:04:05Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-5, "1969-12-31T23:59:55Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "+10000-01-01T00:00:00Z"},
      {-62167219201, "-0001-12-31T23:59:59Z"},
      {8210298412799, "+262143-12-31T23:59:59Z"},
      {8210298412800, std::nullopt},
      {-8334632851200, "-262144-01-01T00:00:00Z"},
      {-8334632851201, std::nullopt},
      {INT64_MAX, std::nullopt},
      {INT64_MIN, std::nullopt},
  };
  for (const auto& [seconds, expected] : cases) {
    EXPECT_EQ(format_build_time(seconds), expected) << seconds;
  }
}

TEST(DescribeBuild, WithAndWithoutADate) {
  EXPECT_EQ(describe_build(kRelease), "v1.0.11 0123456789ab (2025-01-02T03:04:05Z) release");
  // The date goes together with its brackets, and a single space remains.
  EXPECT_EQ(describe_build(kUndated), "v1.0.11 0123456789ab debug");
}

TEST(BuildTag, CommitAndSignedDate) {
  EXPECT_EQ(build_tag(kRelease), "vesk/0123456789ab/1735787045");
  EXPECT_EQ(build_tag(kUndated), "vesk/0123456789ab/0");
  EXPECT_EQ(build_tag({"1.0.11", "0123456789ab", -5, false}), "vesk/0123456789ab/-5");
}

TEST(ParseBuildTag, CommitAndTolerantDate) {
  struct Case {
    const char* tag;
    std::optional<PeerBuild> expected;
  };
  // The dates show what is tolerated: one sign is read, but a second sign, a space, a letter,
  // another slash or no digits gives 0. 9223372036854775808 is one above the int64_t maximum and
  // gives 0 as well. An empty commit, a missing second slash or a prefix in capitals rejects the
  // whole tag.
  const Case cases[] = {
      {"vesk/0123456789ab/1735787045", PeerBuild{"0123456789ab", 1735787045}},
      {"vesk/abc/-5", PeerBuild{"abc", -5}},
      {"vesk/abc/+7", PeerBuild{"abc", 7}},
      {"vesk/abc/-9223372036854775808", PeerBuild{"abc", INT64_MIN}},
      {"vesk/abc/9223372036854775808", PeerBuild{"abc", 0}},
      {"vesk/abc/12x", PeerBuild{"abc", 0}},
      {"vesk/abc/1/2", PeerBuild{"abc", 0}},
      {"vesk/abc/+", PeerBuild{"abc", 0}},
      {"vesk/abc/-", PeerBuild{"abc", 0}},
      {"vesk/abc/+-5", PeerBuild{"abc", 0}},
      {"vesk/abc/ 5", PeerBuild{"abc", 0}},
      {"vesk/abc/", PeerBuild{"abc", 0}},
      {"vesk//5", std::nullopt},
      {"vesk/abc", std::nullopt},
      {"VESK/abc/5", std::nullopt},
      {"vesk/", std::nullopt},
      {"vesk", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_build_tag(c.tag), c.expected) << c.tag;
}

TEST(ComparePeerBuild, TheCommitDecides) {
  // Dates that differ or are missing still give Same; a commit in other letter case or one digit
  // short gives Different.
  const std::pair<const char*, BuildMatch::Kind> cases[] = {
      {"vesk/0123456789ab/1735787045", BuildMatch::Kind::Same},
      {"vesk/0123456789ab/99", BuildMatch::Kind::Same},
      {"vesk/0123456789ab/", BuildMatch::Kind::Same},
      {"vesk/0123456789AB/1735787045", BuildMatch::Kind::Different},
      {"vesk/0123456789a/1735787045", BuildMatch::Kind::Different},
      {"vesk/ffffffffffff/1", BuildMatch::Kind::Different},
      {"VESK/0123456789ab/1", BuildMatch::Kind::Unknown},
      {"vesk/0123456789ab", BuildMatch::Kind::Unknown},
      {"vesk//1", BuildMatch::Kind::Unknown},
  };
  for (const auto& [tag, kind] : cases) {
    const BuildMatch match = compare_peer_build(tag, kRelease);
    EXPECT_EQ(match.kind, kind) << tag;
    // The peer is set for Different too, so a caller can report which build it met.
    EXPECT_EQ(match.peer.has_value(), kind != BuildMatch::Kind::Unknown) << tag;
  }
  // The peer keeps its own date, 99, and not that of the build it matched.
  EXPECT_EQ(compare_peer_build("vesk/0123456789ab/99", kRelease).peer,
            (PeerBuild{"0123456789ab", 99}));
}

TEST(DescribePeerBuild, DateOnlyWhenKnown) {
  EXPECT_EQ(describe_peer_build({"abc", -5}), "abc (1969-12-31T23:59:55Z)");
  // The unreadable date was parsed as 0, so only the commit is shown.
  EXPECT_EQ(describe_peer_build(*parse_build_tag("vesk/abc/12x")), "abc");
}

TEST(LogBuildInfo, OneEventWithFieldsInOrder) {
  log::Capture capture;
  log_build_info("tavren-client", kRelease);
  log_build_info("tavren", kUndated);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, log::Level::Info);
  EXPECT_EQ(events[0].target, "vesk_build_info");
  EXPECT_EQ(events[0].message, "build");
  // The order matters, as the loop below compares field by field.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"program", "tavren-client"},
      {"version", "1.0.11"},
      {"commit", "0123456789ab"},
      {"commit_date", "2025-01-02T03:04:05Z"},
      {"profile", "release"}};
  // Stops the test on a wrong count, so the loop cannot index past the end.
  ASSERT_EQ(events[0].fields.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[0].fields[i].name, expected[i].first);
    EXPECT_EQ(events[0].fields[i].value, expected[i].second);
  }
  // The second event comes from the undated debug build, which takes the other branch of both
  // fields.
  EXPECT_EQ(events[1].field("commit_date"), "unknown");
  EXPECT_EQ(events[1].field("profile"), "debug");
}

}  // namespace
}  // namespace tavren::build_info
