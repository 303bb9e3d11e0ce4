/*
 * Runs the launcher from its arguments to its exit status. launcher_main installs logging,
 * converts the arguments and fills a LauncherEnv with the real services; run_launcher then works
 * only through that environment. Registration and trust options are answered first and end the run
 * without a window. Otherwise the instance start decides: a launch that was handed over exits with
 * 0, and one that got a server opens the window, with registration running on a thread beside it.
 */
#include "desktop/launcher_main.hpp"

#include <iostream>
#include <thread>

#include "build_info/build_info.hpp"
#include "desktop/registration/register_at_start.hpp"
#include "desktop/registration/system_projection.hpp"
#include "desktop/trust/trust_command_line.hpp"
#include "desktop/window/launcher_app.hpp"
#include "desktop/window/launcher_window_options.hpp"
#include "desktop/window/sdl_window_library.hpp"
#include "env/log.hpp"
#include "env/log_setup.hpp"
#include "env/settings.hpp"
#include "platform/executable.hpp"
#include "platform/program_arguments.hpp"
#include "platform/registry.hpp"

namespace tavren::desktop {
namespace {

// "--register", "--unregister" and "--registration"; nothing for any other argument.
std::optional<int> registration_option(const std::string& option, const std::filesystem::path& exe,
                                       LauncherEnv& env) {
  // Left as it is for "--registration", which changes nothing and only prints the status.
  Status changed;
  if (option == "--register") {
    changed = register_ticket_handler(exe, env.registration);
  } else if (option == "--unregister") {
    changed = unregister_ticket_handler(env.registration);
  } else if (option != "--registration") {
    return std::nullopt;
  }
  if (!changed.ok()) {
    env.err << (changed.error().full() + '\n') << std::flush;
    return 1;
  }
  // Read anew from the registry, so after a change it shows what is really registered.
  env.out << registration_status_text(registration_status(exe, env.registration.registry)) << '\n';
  return 0;
}

int open_window(const std::optional<std::string>& argument, InstanceServer server,
                LauncherEnv& env) {
  // Declared before the window runs, so its destructor joins the thread on either return, after
  // the window has closed. Without a known executable it stays empty and there is nothing to join.
  std::jthread registration;
  if (auto exe = env.executable_path()) registration = env.start_registration(*exe);
  const WindowOptions options = launcher_window_options();
  // The server moves into the app creator, and with it the duty to remove the advert.
  const Status ran = env.window.run(
      kLauncherAppName, options, std::make_unique<LauncherAppCreator>(std::move(server), argument));
  if (ran.ok()) return 0;
  // One write: the registration thread may be logging to the same terminal.
  env.err << ("Error: " + ran.error().full() + '\n') << std::flush;
  return 1;
}

}  // namespace

int run_launcher(const std::vector<std::string>& args, LauncherEnv& env) {
  build_info::log_build_info("tavren");
  if (!args.empty()) {
    if (auto exe = env.executable_path()) {
      // No value means the argument is not a registration option, and the start-up goes on.
      if (auto status = registration_option(args[0], *exe, env)) return *status;
    }
  }
  if (auto status = trust::trust_command_line(args, env.out, env.err)) return *status;
  // Only the first argument can name a ticket; further ones are not passed on.
  const std::optional<std::string> argument =
      args.empty() ? std::nullopt : std::optional<std::string>(args[0]);
  // Comes before the registration thread, so a launch that only hands over does not start one.
  InstanceStart started = env.start_instance(argument);
  if (std::holds_alternative<HandedOver>(started)) {
    log::info(log::kLauncherTarget, "handed over to the Tavren window already open");
    return 0;
  }
  return open_window(argument, std::move(std::get<InstanceServer>(started)), env);
}

int launcher_main(int argc, char** argv) {
  // The sinks are built in a lambda because a vector of unique_ptr cannot be made from an
  // initializer list, which copies its elements.
  log::install(log::filter_from_environment(), [] {
    std::vector<std::unique_ptr<log::Sink>> sinks;
    sinks.push_back(log::stdout_sink(log::colour_from_environment()));
    return sinks;
  }());
  // The arguments after the program's name, as text.
  const std::vector<platform::NativeString> given = platform::program_arguments(argc, argv);
  std::vector<std::string> args;
  for (size_t i = 1; i < given.size(); ++i) args.push_back(platform::utf8_lossy(given[i]));

  // Static, so it outlives `env`, which holds only a reference to it.
  static SdlWindowLibrary window;
  const RegistrationEnv registration{platform::user_registry(), system_handler_projection()};
  LauncherEnv env{
      [] { return platform::executable_path(); },
      registration,
      [](const std::optional<std::string>& argument) {
        return start_single_instance(argument, process_instance_env());
      },
      [registration](const std::filesystem::path& exe) {
        // Read here, before the thread exists, which then gets just the resulting flag.
        const bool opt_out = registration_opted_out(env::read_setting_os("TAVREN_NO_REGISTER"));
        try {
          return std::jthread(
              [registration, exe, opt_out] { register_at_start(exe, registration, opt_out); });
        } catch (const std::system_error& error) {
          log::warn(log::kRegisterTarget,
                    std::string("could not start the registration at start: ") + error.what());
          // An empty jthread has nothing to join, so the window opens even when registration could
          // not start.
          return std::jthread();
        }
      },
      window,
      std::cout,
      std::cerr,
  };
  return run_launcher(args, env);
}

}  // namespace tavren::desktop
