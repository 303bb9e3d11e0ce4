// Runs <count> locked updates, each adding the connection "<name>-<k>", for the
// concurrency tests; exits non-zero at the first failure. Given a third argument, the first
// update creates that file while it holds the lock and stays there until the file is gone,
// so that a test can stop it in the middle of an update.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "client_settings/settings_update.hpp"
#include "platform/file_info.hpp"

namespace {

void wait_while_marked(const std::filesystem::path& marker) {
  if (!tavren::platform::write_whole_file(marker, "").ok()) return;
  while (std::filesystem::exists(marker))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const std::string name = argv[1];
  const int count = std::stoi(argv[2]);
  std::filesystem::path marker = argc == 4 ? argv[3] : "";
  for (int k = 0; k < count; ++k) {
    auto id = name + "-" + std::to_string(k);
    auto status =
        tavren::client_settings::update_client_settings([&](tavren::client_settings::Settings& s) {
          s.connections[id].id = id;
          if (!marker.empty()) wait_while_marked(std::exchange(marker, {}));
        });
    if (!status.ok()) {
      std::fprintf(stderr, "%s\n", status.error().full().c_str());
      return 1;
    }
  }
  return 0;
}
