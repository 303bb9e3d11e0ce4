#include "client_settings/trust_list.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "env/log.hpp"
#include "platform/base64.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client_settings {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

constexpr const char* kUndecodable =
    "a certificate in Tavren's trust list could not be decoded; skipping it";
constexpr const char* kUnreadable =
    "Tavren's trust list could not be read, so nothing in it is trusted this time";

// Stand-in certificate bytes: the reader never parses them.
std::vector<uint8_t> der_of(size_t size, uint8_t seed) {
  std::vector<uint8_t> der(size);
  for (size_t i = 0; i < size; ++i)
    der[i] = static_cast<uint8_t>(seed + i * 31);
  return der;
}

// A PEM block of `der` with its base64 cut into lines of `width`.
std::string block(const std::vector<uint8_t>& der, size_t width = 64, std::string_view eol = "\n") {
  const std::string base64 = platform::base64_encode(der);
  std::string out = "-----BEGIN CERTIFICATE-----" + std::string(eol);
  for (size_t at = 0; at < base64.size(); at += width) {
    out += base64.substr(at, width) + std::string(eol);
  }
  return out + "-----END CERTIFICATE-----" + std::string(eol);
}

const std::vector<uint8_t> kRootA = der_of(48, 1);
const std::vector<uint8_t> kRootB = der_of(300, 7);

TEST(TrustEntry, DigestAndPemLayout) {
  const TrustedRoot entry = make_trust_entry(kRootA, "portal.example", "2025-01-02", "CN=Root");
  EXPECT_EQ(entry.source, "portal.example");
  EXPECT_EQ(entry.added, "2025-01-02");
  EXPECT_EQ(entry.subject, "CN=Root");
  EXPECT_EQ(entry.sha256, sha256_hex(kRootA));
  ASSERT_EQ(entry.sha256.size(), 64u);
  // 48 bytes are exactly one full line.
  EXPECT_EQ(entry.pem, "-----BEGIN CERTIFICATE-----\n" + platform::base64_encode(kRootA) +
                           "\n-----END CERTIFICATE-----\n");
  EXPECT_EQ(platform::base64_encode(kRootA).size(), 64u);

  const TrustedRoot longer = make_trust_entry(kRootB, "s", "", "");
  EXPECT_EQ(longer.pem, block(kRootB));
  EXPECT_EQ(longer.pem.find('\r'), std::string::npos);
}

TEST(TrustEntry, Sha256HexOfKnownInput) {
  const std::string abc = "abc";
  EXPECT_EQ(sha256_hex(std::span(reinterpret_cast<const uint8_t*>(abc.data()), abc.size())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CleanCommentValue, ControlCharactersBecomeBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {"portal A", "portal A"},
      {"  padded  ", "padded"},
      {"a\tb", "a b"},
      {"a\x7f"
       "b",
       "a b"},
      {"a\xc2\x85"
       "b",
       "a b"},  // U+0085
      {"a\xc2\x9f"
       "b",
       "a b"},  // U+009F
      {"a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},  // no-break space stays inside
      {"\t\x01\x1f", ""},
      {"#x: y \xc3\xa9", "#x: y \xc3\xa9"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(clean_comment_value(in), out) << in;
}

TEST(FingerprintWithColons, PairsFromTheStart) {
  EXPECT_EQ(fingerprint_with_colons("abc"), "ab:c");
  EXPECT_EQ(fingerprint_with_colons(""), "");
  EXPECT_EQ(fingerprint_with_colons("ab"), "ab");
  const std::string digest = sha256_hex(kRootA);
  const std::string colons = fingerprint_with_colons(digest);
  EXPECT_EQ(colons.size(), 64u + 31u);
  EXPECT_EQ(std::count(colons.begin(), colons.end(), ':'), 31);
  EXPECT_EQ(colons.substr(0, 3), digest.substr(0, 2) + ":");
}

TEST(ParseTrustList, WriterLayoutWithNotes) {
  const std::string text =
      "# Tavren trusts these deployment roots.\n"
      "# Written by the launcher; edit with care.\n"
      "\n"
      "# Source: https://portal.a.example\n"
      "# Added: 2025-01-02T03:04:05Z\n"
      "# Subject: CN=A Root\n"
      "# SHA-256: ignored\n" +
      block(kRootA) +
      "\n"
      "# Source: portal B\n" +
      block(kRootB);
  const auto roots = parse_trust_list(text);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0], make_trust_entry(kRootA, "https://portal.a.example", "2025-01-02T03:04:05Z",
                                       "CN=A Root"));
  EXPECT_EQ(roots[1], make_trust_entry(kRootB, "portal B", "", ""));
  EXPECT_EQ(trust_list_pem(roots), roots[0].pem + roots[1].pem);
  EXPECT_EQ(trust_list_pem({}), "");
}

TEST(ParseTrustList, CrlfAndIndentationReadTheSame) {
  const std::string plain = "# Source: a\n" + block(kRootB);
  std::string indented;
  for (char c : plain) {
    if (c == '\n') {
      indented += " \r\n\t  ";
    } else {
      indented += c;
    }
  }
  EXPECT_EQ(parse_trust_list(indented), parse_trust_list(plain));
  EXPECT_EQ(parse_trust_list(indented).size(), 1u);
}

struct NoteCase {
  const char* name;
  std::string notes;  // the lines above the block
  const char* source;
  const char* added;
};

TEST(ParseTrustList, WhichNotesApply) {
  const NoteCase cases[] = {
      {"last of a key wins", "# Source: portal A\n#   SOURCE : portal B\n", "portal B", ""},
      {"blank line cuts them off", "# Source: portal A\n# Added: x\n\n", "unknown", ""},
      {"blank-only line cuts too", "# Source: portal A\n   \t\n", "unknown", ""},
      {"comment without colon", "# Source: a\n# just a comment\n# Added: d\n", "a", "d"},
      {"stray text line", "# Source: a\nstray words\n", "a", ""},
      {"empty source", "# Source:\n# Added: d\n", "unknown", "d"},
      {"value with colons", "# Source: https://h:443/x\n", "https://h:443/x", ""},
      {"control characters", "# Source: a\tb\n# Added: \x01\n", "a b", ""},
      {"none", "", "unknown", ""},
  };
  for (const auto& c : cases) {
    const auto roots = parse_trust_list(c.notes + block(kRootA));
    ASSERT_EQ(roots.size(), 1u) << c.name;
    EXPECT_EQ(roots[0].source, c.source) << c.name;
    EXPECT_EQ(roots[0].added, c.added) << c.name;
    EXPECT_EQ(roots[0].subject, "") << c.name;
  }
}

TEST(ParseTrustList, NotesDoNotCarryToTheNextBlock) {
  const auto roots = parse_trust_list("# Source: a\n" + block(kRootA) + block(kRootB));
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].source, "a");
  EXPECT_EQ(roots[1].source, "unknown");
}

TEST(ParseTrustList, SkipsBlocksThatDoNotDecode) {
  const std::string good = platform::base64_encode(kRootA);
  const std::string bad_blocks[] = {
      "-----BEGIN CERTIFICATE-----\n" + good.substr(0, 10) + "*" + good.substr(11) +
          "\n-----END CERTIFICATE-----\n",
      "-----BEGIN CERTIFICATE-----\nZg\n-----END CERTIFICATE-----\n",  // padding missing
      "-----BEGIN CERTIFICATE-----\n" + good.substr(0, 20) + " " + good.substr(20) +
          "\n-----END CERTIFICATE-----\n",
      "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n",  // no bytes
      "-----BEGIN CERTIFICATE-----\n# Source: x\n" + good + "\n-----END CERTIFICATE-----\n",
      "-----BEGIN CERTIFICATE-----\n-----BEGIN CERTIFICATE-----\n" + good +
          "\n-----END CERTIFICATE-----\n",
  };
  for (const auto& bad : bad_blocks) {
    log::Capture capture;
    const auto roots = parse_trust_list("# Source: first\n" + bad + block(kRootB));
    ASSERT_EQ(roots.size(), 1u) << bad;
    EXPECT_EQ(roots[0].sha256, sha256_hex(kRootB));
    EXPECT_EQ(roots[0].source, "unknown") << "notes of the skipped block are gone";
    const auto warnings = capture.events();
    ASSERT_EQ(warnings.size(), 1u) << bad;
    EXPECT_EQ(warnings[0].level, log::Level::Warn);
    EXPECT_EQ(warnings[0].target, "tavren_client_settings::trust");
    EXPECT_EQ(warnings[0].message, kUndecodable);
    EXPECT_TRUE(warnings[0].fields.empty());
  }
}

TEST(ParseTrustList, OtherPemBlocksAreSkippedWhole) {
  const std::string text =
      "# Source: key notes\n"
      "-----BEGIN PRIVATE KEY-----\n"
      "MIIEvQIBADANBg\n" +
      block(kRootA) +  // marker lines inside the key block count for nothing
      "-----END PRIVATE KEY-----\n" + block(kRootB) + "-----BEGIN -----\n" + block(kRootA) +
      "-----END -----\n";
  log::Capture capture;
  const auto roots = parse_trust_list(text);
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].sha256, sha256_hex(kRootB));
  EXPECT_EQ(roots[0].source, "unknown");
  EXPECT_TRUE(capture.events().empty());
}

TEST(ParseTrustList, ShortBeginLineIsNotABlock) {
  // 15 characters: too short to name a label, so it is stray text.
  const auto roots = parse_trust_list("# Source: a\n-----BEGIN ----\n" + block(kRootA));
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].source, "a");
}

TEST(ParseTrustList, KeepsDuplicatesAndRewrapsTo64) {
  const auto roots = parse_trust_list(block(kRootB, 76) + block(kRootB, 64, "\r\n"));
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].sha256, roots[1].sha256);
  EXPECT_EQ(roots[0].pem, block(kRootB));
  EXPECT_EQ(roots[1].pem, block(kRootB));
}

TEST(ParseTrustList, TextEndingInsideABlockDropsItQuietly) {
  log::Capture capture;
  const std::string cut = block(kRootB).substr(0, 100);
  const auto roots = parse_trust_list(block(kRootA) + cut);
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].sha256, sha256_hex(kRootA));
  EXPECT_TRUE(capture.events().empty());
  EXPECT_TRUE(parse_trust_list("").empty());
}

class ReadTrustList : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv env_;
  log::Capture capture_;
};

TEST_F(ReadTrustList, PathUnderTheRoamingFolder) {
  env_.set("APPDATA", "/users/a/Roaming");
  EXPECT_EQ(trust_list_path(), std::filesystem::path("/users/a/Roaming/tavren/trusted-roots.pem"));
#ifndef _WIN32  // Windows has its known folder where the variable is unset
  env_.unset("APPDATA").unset("XDG_CONFIG_HOME").unset("HOME");
  EXPECT_EQ(trust_list_path(), std::nullopt);
  EXPECT_TRUE(load_trust_list().empty());
  EXPECT_TRUE(capture_.events().empty());
#endif
}

TEST_F(ReadTrustList, LoadsTheUsersFile) {
  env_.set("APPDATA", dir_.path().string());
  dir_.write("tavren/trusted-roots.pem", "# Source: s\n" + block(kRootA));
  const auto roots = load_trust_list();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].source, "s");
}

TEST_F(ReadTrustList, MissingFileIsSilent) {
  EXPECT_TRUE(read_trust_list(dir_ / "trusted-roots.pem").empty());
  EXPECT_TRUE(capture_.events().empty());
}

TEST_F(ReadTrustList, UnreadableFileWarns) {
  const std::filesystem::path paths[] = {
      dir_.path(),  // a folder in its place
      dir_.write("latin1.pem", "# Source: caf\xe9\n" + block(kRootA)),
// FIFOs are this machine's.
#ifndef _WIN32
      dir_ / "fifo.pem",  // nobody writes: reading it whole would hang
#endif
  };
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir_ / "fifo.pem").c_str(), 0600), 0);
#endif
  for (const auto& path : paths) {
    capture_.clear();
    EXPECT_TRUE(read_trust_list(path).empty()) << path;
    const auto events = capture_.events();
    ASSERT_EQ(events.size(), 1u) << path;
    EXPECT_EQ(events[0].level, log::Level::Warn);
    EXPECT_EQ(events[0].target, "tavren_client_settings::trust");
    EXPECT_EQ(events[0].message, kUnreadable);
    EXPECT_EQ(events[0].field("path"), path.string());
    EXPECT_FALSE(events[0].field("error").value_or("").empty());
  }
}

}  // namespace
}  // namespace tavren::client_settings
