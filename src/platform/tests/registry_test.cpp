/*
 * Holds the in-memory and the file-backed registry to the behaviour of the Windows one. One
 * parameterised test runs the same sequence of sets, lookups and tree deletions on both stores
 * through the Registry interface. The remaining tests concern the file alone: two objects share
 * data through it, its mode is private, and a file that cannot be parsed is reported and never
 * overwritten. Failures carry a RegistryError code, which is compared apart from the message.
 */
#include "platform/registry.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

namespace tavren::platform {
namespace {

// The stand-in words a code as Windows does; on Windows (and Wine) the system itself does.
std::string system_words(int code, std::string_view windows_words) {
#ifdef _WIN32
  (void)windows_words;
  return registry_error_text(code);
#else
  return fmt::format("{} (os error {})", windows_words, code);
#endif
}

using tavren::testing::HasError;
using tavren::testing::IsOk;
using tavren::testing::TempDir;

// Returns -1 if the error carries no RegistryError, so a comparison with an expected code fails
// instead of dereferencing null.
int code_of(const Error& error) {
  const auto* detail = error.find<RegistryError>();
  return detail ? detail->code : -1;
}

// Both stores behave alike; the file one is checked again after a fresh load.
class RegistryBehaviour : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      // The folders in this path do not exist yet; the first write has to create them.
      registry_ = std::make_unique<FileRegistry>(dir_ / "roaming" / "tavren" / "registry.json");
    } else {
      registry_ = std::make_unique<MemoryRegistry>();
    }
  }
  // Declared before registry_, so the store is destroyed first and its folder after it.
  TempDir dir_;
  std::unique_ptr<Registry> registry_;
};

TEST_P(RegistryBehaviour, ValuesKeysAndTrees) {
  Registry& r = *registry_;
  // A name of nullopt means the key's default value, which is distinct from any named value.
  ASSERT_THAT(r.set_string("Software\\Classes\\tavren", std::nullopt, "URL:link"), IsOk());
  ASSERT_THAT(r.set_string("Software\\Classes\\tavren", "URL Protocol", ""), IsOk());
  ASSERT_THAT(r.set_string("Software\\Classes\\tavren\\shell\\open\\command", std::nullopt, "x"),
              IsOk());
  // Shares the text "tavren" with the key deleted below but is no subkey, so matching on the bare
  // prefix would wrongly remove it.
  ASSERT_THAT(r.set_string("Software\\Classes\\tavrenx", std::nullopt, "sibling"), IsOk());
  // Sorts between the key and its subkeys.
  ASSERT_THAT(r.set_string("Software\\Classes\\tavren.x", std::nullopt, "dotted"), IsOk());

  // Keys and value names match whatever their case; the default value is its own.
  EXPECT_EQ(r.get_string("SOFTWARE\\classes\\TAVREN", std::nullopt).value(), "URL:link");
  // An empty string is a stored value, not a missing one.
  EXPECT_EQ(r.get_string("Software\\Classes\\tavren", "url protocol").value(), "");
  // Parents were created as keys without a default value.
  auto parent_default = r.get_string("Software\\Classes\\tavren\\shell", std::nullopt);
  // "shell" came into being only as a parent of "command". The key exists, yet asking for its
  // default value is a not-found error.
  ASSERT_FALSE(parent_default.ok());
  EXPECT_EQ(code_of(parent_default.error()), kRegistryNotFound);
  EXPECT_EQ(parent_default.error().message(),
            system_words(2, "The system cannot find the file specified."));

  // A tree goes with its subkeys, and only with them.
  ASSERT_THAT(r.delete_tree("software\\classes\\Tavren"), IsOk());
  // The delete spelled the key in another case, and the value two levels down is gone all the
  // same.
  EXPECT_FALSE(r.get_string("Software\\Classes\\tavren\\shell\\open\\command", std::nullopt).ok());
  // In byte order '.' comes before '\' and 'x' after it, so "tavren.x" lies between the key and
  // its subkeys. A deletion that took a contiguous range would take it too, and one that stopped
  // at the first stranger would miss the subkeys.
  EXPECT_EQ(r.get_string("Software\\Classes\\tavrenx", std::nullopt).value(), "sibling");
  EXPECT_EQ(r.get_string("Software\\Classes\\tavren.x", std::nullopt).value(), "dotted");
  // Deleting a tree that is no longer there is an error, not a silent success.
  const Status again = r.delete_tree("Software\\Classes\\tavren");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(code_of(again.error()), kRegistryNotFound);

  // A value is replaced in place.
  ASSERT_THAT(r.set_string("Software\\Classes\\TAVRENX", std::nullopt, "new"), IsOk());
  EXPECT_EQ(r.get_string("Software\\Classes\\tavrenx", std::nullopt).value(), "new");

  // The literal holds two backslashes in a row, which makes an empty key name between them; that
  // is refused with code 87.
  EXPECT_THAT(r.set_string("Software\\\\Classes", std::nullopt, "x"),
              HasError(system_words(87, "The parameter is incorrect.")));
}

// The parameter picks the store in SetUp: false is the memory one, true the file one. The names
// make failures readable.
INSTANTIATE_TEST_SUITE_P(Stores, RegistryBehaviour, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(FileRegistry, SharedThroughItsFileWhichStaysPrivate) {
  TempDir dir;
  const auto file = dir / "tavren" / "registry.json";
  FileRegistry writer(file);
  ASSERT_THAT(writer.set_string("Software\\Classes\\.tavren", std::nullopt, "Tavren.Ticket"),
              IsOk());
  // A second object on the same path has nothing in memory from the writer, so what it returns
  // must have come through the file.
  FileRegistry reader(file);
  EXPECT_EQ(reader.get_string("Software\\Classes\\.tavren", std::nullopt).value(), "Tavren.Ticket");
#ifndef _WIN32  // file modes are this machine's
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask keeps the permission bits only, as st_mode holds the file type too. 0600 is read and
  // write for the owner and nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

TEST(FileRegistry, UnreadableHiveIsReportedAndLeftAlone) {
  TempDir dir;
  const auto file = dir.write("registry.json", "{not a hive");
  FileRegistry registry(file);
  auto read = registry.get_string("Software\\Classes\\tavren", std::nullopt);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(code_of(read.error()), kRegistryCorrupt);
  // A write has to load the hive first, so it fails with the same corruption error as the read.
  EXPECT_THAT(registry.set_string("Software\\Classes\\tavren", std::nullopt, "x"),
              HasError(system_words(1009, "The configuration registry database is corrupt.")));
  // Starting afresh with an empty hive would have destroyed the content; it must be unchanged byte
  // for byte.
  EXPECT_EQ(tavren::testing::read_whole_file(file), "{not a hive");

  // Without a path there is nowhere to store anything, and a write must say so.
  FileRegistry nowhere(std::nullopt);
  EXPECT_FALSE(nowhere.set_string("Software", std::nullopt, "x").ok());
}

}  // namespace
}  // namespace tavren::platform
