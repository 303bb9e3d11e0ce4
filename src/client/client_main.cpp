/*
 * Runs one invocation of the viewer as a chain in which the first failing step ends the run and
 * its Status becomes the exit code. Help is answered before the log file is opened, so asking for
 * it changes no preferences. The options are stripped from the arguments before dispatch, which
 * therefore sees the command word at index 1.
 */
#include "client/client_main.hpp"

#include <algorithm>
#include <cstdio>

#include "build_info/build_info.hpp"
#include "client/codec_preference.hpp"
#include "client/command_dispatch.hpp"
#include "client/command_options.hpp"
#include "client/env_overrides.hpp"
#include "client/exit_report.hpp"
#include "client/help_text.hpp"
#include "client/invocation_line.hpp"
#include "client/panic_report.hpp"
#include "client/session_log_setup.hpp"
#include "client/trust_list_roots.hpp"
#include "client/viewer_prefs.hpp"
#include "env/log.hpp"
#include "platform/environment.hpp"

namespace tavren::client {
namespace {

bool asks_for_help(const std::vector<std::string>& args) {
  if (args.size() > 1 && args[1] == "help") return true;
  // The word help counts only in first place, while -h and --help count anywhere, even as another
  // option's value. An empty list starts at offset 0, since stepping past its end would be
  // undefined.
  return std::any_of(args.begin() + (args.empty() ? 0 : 1), args.end(),
                     [](const std::string& a) { return a == "-h" || a == "--help"; });
}

void write_help() {
  const std::string_view text = help_text();
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Only a debug build can be made to panic on purpose, so that the panic report can be
// seen from outside.
void panic_when_asked() {
#ifndef NDEBUG
  if (platform::env_text("TAVREN_CLIENT_TEST_PANIC")) throw Panic("a panic asked for by a test");
#endif
}

}  // namespace

Status run_client_main(std::vector<std::string> args) {
  if (asks_for_help(args)) {
    write_help();
    return success();
  }
  const LogFileNote log_note = install_logger(open_log_file());
  install_panic_report();
  build_info::log_build_info("tavren-client");
  // The note waits until the logger is installed and the build identity is logged.
  log_log_file_outcome(log_note);
  trust_the_trust_list();

  TAVREN_ASSIGN_OR_RETURN(args, take_options(std::move(args), viewer_prefs(), codec_preference()));
  TAVREN_RETURN_IF_ERROR(apply_env_overrides());
  record_fps_pinned(viewer_prefs());
  log::info(log::kClientAppTarget, "tavren-client invoked", {{"args", describe_invocation(args)}});
  panic_when_asked();
  return dispatch_command(args);
}

int client_exit_status(const Status& result) {
  if (result.ok()) return 0;
  report_exit_error(result.error());
  return kErrorExitStatus;
}

}  // namespace tavren::client
