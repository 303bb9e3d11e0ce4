#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tavren::testing {

// A private X server (Xvfb) that stops when this goes; programs started with its display
// name in DISPLAY open their windows on it.
class XTestServer {
 public:
  // `screen` is Xvfb's screen 0: width x height x depth.
  static Result<XTestServer> start(const std::string& screen = "1280x1024x24");
  // One X screen for each entry, `DISPLAY` naming the first: each is a display of its own to
  // SDL, all at (0, 0), and a window stays on the screen it was made on. (Xvfb's Xinerama
  // would lay its screens over each other, and SDL 2.26 reads no Xinerama anyway.)
  static Result<XTestServer> start(const std::vector<std::string>& screens);

  // The value for DISPLAY, such as ":3".
  const std::string& display() const { return display_; }

 private:
  XTestServer(std::unique_ptr<TempDir> folder, ChildProcess server, std::string display)
      : folder_(std::move(folder)), server_(std::move(server)), display_(std::move(display)) {}

  std::unique_ptr<TempDir> folder_;
  ChildProcess server_;
  std::string display_;
};

// openbox on the X server in DISPLAY, once it manages the screen (EWMH); started once more
// should it end before that (on a loaded machine it once did not come up at all). Its output
// goes to `log`.
Result<ChildProcess> start_window_manager(const std::filesystem::path& log);

}  // namespace tavren::testing
