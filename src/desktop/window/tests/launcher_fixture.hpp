#pragma once

// A launcher window state over a headless ImGui context, with every folder it touches in a
// temporary one, the stub viewer as its viewer and a recorded raise.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "desktop/instance/hand_over_channel.hpp"
#include "desktop/tests/headless_ui.hpp"
#include "desktop/window/launcher_app.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tavren::desktop {

// Keeps the links it is given; fails when told to.
class RecordingShell final : public platform::ShellOpener {
 public:
  Status open(std::string_view link) override {
    if (fails) return Error("no opener here");
    opened.emplace_back(link);
    return success();
  }
  std::vector<std::string> opened;
  bool fails = false;
};

class LauncherFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("APPDATA", (dir_ / "roaming").string())
        .set("LOCALAPPDATA", (dir_ / "local").string())
        .set("HOME", (dir_ / "home").string())
        .set("XDG_CONFIG_HOME", (dir_ / "config").string())
        .set("STUB_VIEWER_RECORD", record_.string())
        .unset("STUB_VIEWER_HOLD")
        .unset("STUB_VIEWER_END")
        .unset("STUB_VIEWER_STDERR");
    clock_.set_wall(std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow)));
    auto [sender, receiver] = make_hand_over_channel();
    hand_over_ = std::move(sender);
    InstanceServer server(std::move(receiver), "", std::nullopt, std::make_shared<RepaintTarget>());
    LauncherServices services;
    // The build names it as this machine does: on Windows a path from the root, on the current
    // drive.
    services.viewer_program = [] { return std::filesystem::absolute(TAVREN_STUB_VIEWER); };
    services.log_dir = [this] { return std::optional(dir_ / "logs"); };
    services.ticket_folder = [this] { return std::optional(dir_ / "tickets"); };
    services.raise_window = [this](uint32_t pid) {
      raised_.push_back(pid);
      return raise_succeeds_;
    };
    services.shell = &shell_;
    services.clock = &clock_;
    app_ = create_launcher_app(creation_, std::move(server), std::nullopt, std::move(services),
                               signin::create_account());
  }

  void frame() {
    ui_.begin_frame();
    update_launcher_frame(*app_, control_);
    ui_.end_frame();
  }

  // Draws frames until the viewers the window started have all ended.
  bool frames_until_viewers_end() {
    return tavren::testing::wait_until(
        [&] {
          frame();
          return app_->launched.empty();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(5));
  }

  // Frames while the window asks for the next one at once or nearly: the page's height
  // settles and a modal's backdrop darkens over a few, which come without input.
  void frames_until_settled() {
    for (int i = 0; i < 60; ++i) {
      control_.repaint.reset();
      frame();
      if (!control_.repaint || *control_.repaint > std::chrono::milliseconds(16)) return;
    }
    ADD_FAILURE() << "the window never settled";
  }

  // Holds the viewers started from now on running until release_viewers.
  void hold_viewers() { env_.set("STUB_VIEWER_HOLD", hold_.string()); }
  // Lets a held viewer end, once it has started holding. The file can be there before the
  // viewer has closed it, and Windows lets no one remove a file that is still open: the
  // removal is tried until it goes.
  void release_viewers() {
    ASSERT_TRUE(tavren::testing::wait_until(
        [&] {
          std::error_code still_open;
          return std::filesystem::remove(hold_, still_open);
        },
        std::chrono::seconds(30)));
  }

  std::string ticket_notice() const {
    const Notice* notice = app_->notices.find(TicketOrigin{});
    return notice ? notice->text : "<none>";
  }

  // The test's "now": 2026-12-16 12:00:00 UTC.
  static constexpr std::uint64_t kNow = 1'797'422'400'000;

  tavren::testing::TempDir dir_;
  tavren::testing::ScopedEnv env_;
  std::filesystem::path record_ = dir_ / "viewer-args.txt";
  std::filesystem::path hold_ = dir_ / "hold";
  platform::ManualClock clock_;
  tavren::testing::HeadlessUi ui_;
  tavren::testing::HeadlessCreation creation_;
  tavren::testing::RecordingControl control_;
  std::optional<HandOverSender> hand_over_;
  std::vector<uint32_t> raised_;
  RecordingShell shell_;
  bool raise_succeeds_ = true;
  std::unique_ptr<LauncherApp> app_;
};

}  // namespace tavren::desktop
