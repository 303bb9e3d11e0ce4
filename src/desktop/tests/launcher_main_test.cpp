/*
 * Runs the launcher's whole start-up in-process, with the registry, the single-instance step, the
 * registration thread and the window replaced by recorders. Each test launches with some arguments
 * and then checks how far the start-up got: options end first, then comes the hand-over, then
 * registration and the window. The recorders live in the fixture, so counts and output add up over
 * all launches of one test.
 */
#include "desktop/launcher_main.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "desktop/tests/headless_ui.hpp"
#include "desktop/window/launcher_app.hpp"
#include "env/log.hpp"
#include "platform/registry.hpp"

namespace tavren::desktop {
namespace {

// Records the window's options and runs one frame of the app it creates.
class FakeWindow final : public WindowLibrary {
 public:
  Status run(std::string_view app_name, const WindowOptions& options,
             std::unique_ptr<AppCreator> creator) override {
    ++runs;
    name = std::string(app_name);
    seen = options;
    // Declared before the app so that it is destroyed after it: the app needs a current ImGui
    // context for as long as it lives.
    testing::HeadlessUi ui;
    testing::HeadlessCreation context;
    testing::RecordingControl control;
    auto app = creator->create(context);
    ui.begin_frame();
    app->update(control);
    ui.end_frame();
    // The failure comes after a full frame, like a display lost while the window was open.
    return fail ? Status(Error("the display went away")) : success();
  }
  int runs = 0;
  bool fail = false;
  std::string name;
  WindowOptions seen;
};

class LauncherMainTest : public ::testing::Test {
 protected:
  int launch(const std::vector<std::string>& args) {
    LauncherEnv env{[] { return std::optional<std::filesystem::path>("/opt/tavren/tavren"); },
                    {registry_, projection_},
                    [this](const std::optional<std::string>& argument) -> InstanceStart {
                      // Recorded before the outcome is chosen, so a handed-over launch leaves its
                      // argument too.
                      instance_arguments_.push_back(argument);
                      if (hand_over_) return HandedOver{};
                      return InstanceServer::unshared();
                    },
                    [this](const std::filesystem::path&) {
                      ++registrations_;
                      // An empty thread: nothing runs, and there is nothing to join.
                      return std::jthread();
                    },
                    window_,
                    out_,
                    err_};
    return run_launcher(args, env);
  }

  platform::MemoryRegistry registry_;
  NoProjection projection_;
  FakeWindow window_;
  std::ostringstream out_, err_;
  std::vector<std::optional<std::string>> instance_arguments_;
  bool hand_over_ = false;
  int registrations_ = 0;
  log::Capture logs_;
};

TEST_F(LauncherMainTest, OptionsEndBeforeTheInstance) {
  EXPECT_EQ(launch({"--registration"}), 0);
  EXPECT_EQ(out_.str(),
            ".tavren files and tavren:// links are not registered to open with Tavren.\n");
  EXPECT_EQ(launch({"--trust-file"}), 2);
  EXPECT_EQ(launch({"--untrust", "ab12"}), 1);
  EXPECT_TRUE(instance_arguments_.empty());
  EXPECT_EQ(window_.runs, 0);
  // One per launch: the build is logged even when an option ends the run early.
  EXPECT_EQ(logs_.with_message("build").size(), 3u);
}

TEST_F(LauncherMainTest, HandOverOpensNoWindowAndRegistersNothing) {
  hand_over_ = true;
  EXPECT_EQ(launch({}), 0);
  // One entry holding no value: the instance step was reached once, without an argument.
  EXPECT_EQ(instance_arguments_, std::vector<std::optional<std::string>>{std::nullopt});
  EXPECT_EQ(window_.runs, 0);
  EXPECT_EQ(registrations_, 0);
  EXPECT_EQ(logs_.with_message("handed over to the Tavren window already open").size(), 1u);
}

TEST_F(LauncherMainTest, FirstInstanceRegistersAndOpensTheWindow) {
  // Options are matched with their case, so `--Register` is taken for a ticket file. The first
  // argument alone is passed on; `more` goes nowhere.
  EXPECT_EQ(launch({"--Register", "more"}), 0);
  EXPECT_EQ(instance_arguments_, std::vector<std::optional<std::string>>{"--Register"});
  EXPECT_EQ(registrations_, 1);
  ASSERT_EQ(window_.runs, 1);
  EXPECT_EQ(window_.name, "Tavren");
  EXPECT_EQ(window_.seen.title, "Tavren");
  EXPECT_EQ(window_.seen.inner_size, (WindowSize{1100, 720}));
  EXPECT_EQ(window_.seen.min_inner_size, (WindowSize{720, 480}));
  EXPECT_FLOAT_EQ(window_.seen.clear_colour[0], 241.0f / 255.0f);
  EXPECT_FLOAT_EQ(window_.seen.clear_colour[1], 243.0f / 255.0f);
  EXPECT_FLOAT_EQ(window_.seen.clear_colour[2], 246.0f / 255.0f);
  EXPECT_FLOAT_EQ(window_.seen.clear_colour[3], 1.0f);
  // The window opens the ticket given at start.
  EXPECT_EQ(logs_.with_message("ticket: a ticket file was given to the window").size(), 1u);

  window_.fail = true;
  EXPECT_EQ(launch({}), 1);
  // The stream has gathered both launches, so this also shows that the first one wrote no error.
  EXPECT_EQ(err_.str(), "Error: the display went away\n");
}

}  // namespace
}  // namespace tavren::desktop
