#include "support/temp_dir.hpp"

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/random.hpp"
#include "platform/sha256.hpp"
#include "support/wait_until.hpp"

namespace tavren::testing {
namespace {

namespace fs = std::filesystem;

// Removes `folder` with everything in it, each entry tried once; true once the folder is gone.
// Not fs::remove_all: mingw's libstdc++ tries an entry it listed but can no longer find again
// for ever, and Windows lists a deleted file until its last handle closes.
bool remove_tree(const fs::path& folder) {
  std::error_code ec;
  // Permissions a test took away are given back, so that everything can be removed.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    const fs::file_type type = it->symlink_status(entry_ec).type();
    if (type == fs::file_type::directory) {
      (void)remove_tree(it->path());
      continue;
    }
    // A link goes without its target being touched.
    if (type != fs::file_type::symlink) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, entry_ec);
    }
    fs::remove(it->path(), entry_ec);  // one already gone counts as removed
  }
  fs::remove(folder, ec);
  return !fs::exists(fs::symlink_status(folder, ec));
}

}  // namespace

TempDir::TempDir() {
  const auto base = std::filesystem::temp_directory_path();
  // A random name that nobody holds yet; creating it is what claims it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<uint8_t, 6> bytes{};
    if (!platform::fill_random(bytes).ok()) break;
    path_ = base / ("tavren-test-" + platform::lower_hex(bytes));
    if (std::filesystem::create_directory(path_)) {
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
  // A file that a just-ended child still held is removed once the system lets its last handle
  // go; the bound only ends a hang.
  (void)wait_until([&] { return remove_tree(path_); }, std::chrono::seconds(20),
                   std::chrono::milliseconds(10));
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path file = *this / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tavren::testing
