// Runs <count> locked updates, each adding the connection "<name>-<k>", for the
// concurrency tests; exits non-zero at the first failure. Optional arguments after the
// count script it further:
//   hold=<file>   the first update creates that file while it holds the lock and stays
//                 there until the file is gone, so that a test can stop it in the middle
//                 of an update;
//   waits=<file>  creates that file once it has found the lock held a few times and gone
//                 on waiting, so that a test can tell it has looked at the lock.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "client_settings/settings_files.hpp"
#include "client_settings/settings_update.hpp"
#include "platform/file_info.hpp"
#include "support/wait_until.hpp"

namespace {

namespace cs = tavren::client_settings;

void wait_while_marked(const std::filesystem::path& marker) {
  if (!tavren::platform::write_whole_file(marker, "").ok()) return;
  // The test removes the file from its own process, which tells no one.
  (void)tavren::testing::wait_until([&] { return !std::filesystem::exists(marker); },
                                    std::chrono::seconds(60));
}

// Real pauses between looks at a held lock, leaving `marker` after the fifth.
class MarkingSleeper final : public cs::Sleeper {
 public:
  explicit MarkingSleeper(std::filesystem::path marker) : marker_(std::move(marker)) {}
  void sleep_for(std::chrono::milliseconds length) const override {
    if (++pauses_ == kLooks && !marker_.empty()) {
      (void)tavren::platform::write_whole_file(marker_, "");
    }
    cs::Sleeper::sleep_for(length);
  }

 private:
  static constexpr int kLooks = 5;
  std::filesystem::path marker_;
  mutable int pauses_ = 0;
};

// The file after `name=` among the arguments from the third on, or none.
std::filesystem::path option(int argc, char** argv, std::string_view name) {
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
      return std::filesystem::path(arg.substr(name.size() + 1));
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string name = argv[1];
  const int count = std::stoi(argv[2]);
  std::filesystem::path hold = option(argc, argv, "hold");
  const MarkingSleeper sleeper(option(argc, argv, "waits"));
  const cs::SettingsEnv env{cs::real_settings_files(), tavren::platform::system_clock(), sleeper};
  for (int k = 0; k < count; ++k) {
    auto id = name + "-" + std::to_string(k);
    auto status = cs::update_client_settings(
        [&](cs::Settings& s) {
          s.connections[id].id = id;
          if (!hold.empty()) wait_while_marked(std::exchange(hold, {}));
        },
        env);
    if (!status.ok()) {
      std::fprintf(stderr, "%s\n", status.error().full().c_str());
      return 1;
    }
  }
  return 0;
}
