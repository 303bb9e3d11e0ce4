#pragma once

// Which viewer the window tests start: this build's tavren-client, or, when
// TAVREN_TEST_WINE_CLIENT names a tavren-client.exe, the Windows build's through Wine (in the
// prefix of WINEPREFIX), which opens its windows on the same X server and dials the same
// loopback peers.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client::viewer_window_testing {

class ViewerProgram {
 public:
  static ViewerProgram from_environment() {
    const char* exe = std::getenv("TAVREN_TEST_WINE_CLIENT");
    if (exe == nullptr || *exe == '\0') return ViewerProgram(TAVREN_CLIENT_BINARY, false);
    return ViewerProgram(exe, true);
  }

  bool under_wine() const { return under_wine_; }

  // The command line that runs the viewer with `args`.
  std::vector<std::string> command(std::vector<std::string> args) const {
    args.insert(args.begin(), program_);
    if (under_wine_) args.insert(args.begin(), "wine");
    return args;
  }

  // `path` as the program names it: Wine's drive Z: is this machine's root.
  std::string path(const std::filesystem::path& path) const {
    if (!under_wine_) return path.string();
    std::string named = "Z:" + std::filesystem::absolute(path).string();
    for (char& c : named) {
      if (c == '/') c = '\\';
    }
    return named;
  }

  // What the program wrote, its line ends as this machine's: the Windows C runtime writes CR LF.
  std::string text(std::string written) const {
    if (!under_wine_) return written;
    std::string text;
    text.reserve(written.size());
    for (size_t i = 0; i < written.size(); ++i) {
      if (written[i] != '\r' || i + 1 == written.size() || written[i + 1] != '\n')
        text.push_back(written[i]);
    }
    return text;
  }

 private:
  ViewerProgram(std::string program, bool under_wine)
      : program_(std::move(program)), under_wine_(under_wine) {}

  std::string program_;
  bool under_wine_;
};

// Wine sets the folders of a program's environment (APPDATA, LOCALAPPDATA, ProgramData) to the
// prefix's own, whatever they were here: while this lives, the viewer's folder in each of them
// is a link into the test's folders, so that the test reads and writes what the viewer does.
// Its end also ends the prefix's Wine server, whose desktop process keeps the X server it first
// met (the clipboard's bridge among it): each test's viewer meets a server of its own.
class WinePrefixFolders {
 public:
  // `roaming`, `local` and `program_data` stand for the three folders.
  static std::optional<WinePrefixFolders> link(const std::filesystem::path& roaming,
                                               const std::filesystem::path& local,
                                               const std::filesystem::path& program_data) {
    namespace fs = std::filesystem;
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) return std::nullopt;
    const fs::path drive = fs::path(prefix) / "drive_c";
    std::optional<fs::path> profile;
    std::error_code error;
    for (const auto& user : fs::directory_iterator(drive / "users", error)) {
      if (user.path().filename() != "Public" && fs::is_directory(user.path() / "AppData/Roaming")) {
        profile = user.path();
      }
    }
    if (!profile) return std::nullopt;
    WinePrefixFolders folders;
    const std::pair<fs::path, fs::path> links[] = {
        {*profile / "AppData/Roaming/tavren", roaming / "tavren"},
        {*profile / "AppData/Local/tavren", local / "tavren"},
        {drive / "ProgramData/tavren", program_data / "tavren"}};
    for (const auto& [link, target] : links) {
      fs::create_directories(target);
      fs::remove_all(link);
      fs::create_directory_symlink(target, link, error);
      if (error) return std::nullopt;
      folders.links_.push_back(link);
    }
    return folders;
  }

  WinePrefixFolders(WinePrefixFolders&&) = default;
  WinePrefixFolders& operator=(WinePrefixFolders&&) = default;
  ~WinePrefixFolders() {
    if (links_.empty()) return;
    end_wine_server();
    for (const auto& link : links_) {
      std::error_code ignored;
      std::filesystem::remove(link, ignored);
    }
  }

 private:
  WinePrefixFolders() = default;

  static void end_wine_server() {
    for (const char* how : {"-k", "-w"}) {
      auto server = tavren::testing::ChildProcess::start({"wineserver", how});
      if (server.ok()) (void)server->wait_for(std::chrono::seconds(60));
    }
  }

  std::vector<std::filesystem::path> links_;
};

}  // namespace tavren::client::viewer_window_testing
