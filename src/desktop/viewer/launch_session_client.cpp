/*
 * Builds the viewer's command line and starts the viewer with its output in a session log.
 * launch_session_client opens the log, duplicates its handle for the error output, refuses a
 * program path that is not absolute, and then spawns. A log that cannot be opened costs only the
 * log, while any later failure ends the launch with an error. The LaunchedSession it returns takes
 * over the child, the log's path and the origin.
 */
#include "desktop/viewer/launch_session_client.hpp"

#include <fmt/format.h>

#include "env/log.hpp"
#include "env/session_log.hpp"
#include "platform/files.hpp"
#include "platform/spawned_program.hpp"

namespace tavren::desktop {
namespace {

// Nothing comes back both when no folder was given and when opening failed; the latter leaves a
// warning, and the launch goes on without a log.
std::optional<env::SessionLog> open_log(const std::optional<std::filesystem::path>& dir) {
  if (!dir) return std::nullopt;
  auto opened = env::open_session_log(*dir, kSessionLogPrefix);
  if (!opened.ok()) {
    log::warn(log::kLaunchTarget, fmt::format("session log unavailable: {}", opened.error().full()),
              {{"dir", *dir}});
    return std::nullopt;
  }
  return std::move(opened).value();
}

Result<platform::File> second_handle(const platform::File& log_file) {
  return log_file.duplicate().context("could not share the session log");
}

Folded not_started(const std::filesystem::path& program) {
  return Folded{fmt::format("Could not start {}", program.string()),
                ". It should be installed beside Tavren."};
}

// No colour codes and no log file of the viewer's own: its whole output is the session log.
platform::ProgramStart viewer_start(const std::filesystem::path& program,
                                    const ViewerCommand& command, const platform::File* output,
                                    const platform::File& error_output) {
  platform::ProgramStart start{
      program, command.arguments, {{"NO_COLOR", "1"}, {"TAVREN_CLIENT_LOG_DIR", "off"}}};
  // The value goes into the environment alone. It must not be added to the arguments or to a log
  // line.
  if (command.dev_credential) {
    start.environment.emplace_back(kDevCredentialVariable, *command.dev_credential);
  }
  // Without a log both descriptors keep their defaults and `error_output` is not touched, as it
  // holds no open file then. The descriptors are borrowed: both File objects must outlive the
  // spawn.
  if (output != nullptr) {
    start.output_fd = output->fd();
    start.error_fd = error_output.fd();
  }
  return start;
}

}  // namespace

ViewerCommand open_ticket_command(std::string ticket) {
  return ViewerCommand{{"open", std::move(ticket)}, std::nullopt};
}

ViewerCommand dev_connect_command(std::string broker, std::string tenant, std::string credential,
                                  std::string desktop) {
  // The order is fixed by the viewer's connect command, with "-" where the credential would stand.
  return ViewerCommand{{"connect", std::move(broker), std::move(tenant), "-", std::move(desktop)},
                       std::move(credential)};
}

Result<LaunchedSession> launch_session_client(SessionOrigin origin,
                                              const std::filesystem::path& program,
                                              const ViewerCommand& command,
                                              const std::optional<std::filesystem::path>& log_dir,
                                              std::optional<std::uint64_t> expired_at_launch,
                                              const platform::Clock& clock) {
  std::optional<env::SessionLog> session_log = open_log(log_dir);
  // Declared out here, not in the block below, so that the handle is still open when the viewer is
  // spawned.
  platform::File error_handle;
  if (session_log) {
    TAVREN_ASSIGN_OR_RETURN(error_handle, second_handle(session_log->file));
  }
  // find_session_client gives a bare name when the launcher's folder is unknown. Refusing it
  // before the spawn keeps that name from being looked up in some other folder.
  if (!program.is_absolute()) {
    return Error("the launcher's own folder is unknown").context(not_started(program));
  }

  TAVREN_ASSIGN_OR_RETURN(
      auto child,
      platform::spawn_program(
          viewer_start(program, command, session_log ? &session_log->file : nullptr, error_handle)),
      not_started(program));

  std::optional<std::filesystem::path> log_path;
  // The path is copied because the result needs it after session_log has gone; without a log it
  // stays empty and the line below reports "none".
  if (session_log) log_path = session_log->path;
  // Logged before the return statement, which moves the child, the path and the origin away.
  log::info(log::kLaunchTarget, "session launched",
            {{"pid", child.pid()},
             {"log", log_path ? log_path->string() : std::string("none")},
             {"origin", origin_debug_form(origin)}});
  // The values are given by position, so they must follow the order of LaunchedSession's fields.
  // The start time is from the monotonic clock, which changes of the system time do not shift.
  return LaunchedSession{std::move(child), expired_at_launch, std::move(log_path),
                         std::nullopt,     std::move(origin), clock.monotonic_now(),
                         std::nullopt};
}

}  // namespace tavren::desktop
