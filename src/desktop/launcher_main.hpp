#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/instance/instance_server.hpp"
#include "desktop/registration/ticket_handler.hpp"
#include "desktop/window/window_library.hpp"

namespace tavren::desktop {

// What the launcher's start-up works with; the process's own by default, fakes in tests.
struct LauncherEnv {
  std::function<std::optional<std::filesystem::path>()> executable_path;
  RegistrationEnv registration;
  std::function<InstanceStart(const std::optional<std::string>&)> start_instance;
  // Starts the registration at start beside the window. The launcher joins the thread as it
  // ends: a detached one could still be logging while the process tears its logger down.
  std::function<std::jthread(const std::filesystem::path&)> start_registration;
  WindowLibrary& window;
  std::ostream& out;
  std::ostream& err;
};

// The start-up after logging is installed: build identity, the registration options, the
// trust options, the single instance, the registration thread, then the window. Gives the
// exit status.
int run_launcher(const std::vector<std::string>& args, LauncherEnv& env);

// The program: logging from the environment, then run_launcher with this process's
// executable, registry, instance files and SDL window.
int launcher_main(int argc, char** argv);

}  // namespace tavren::desktop
