/*
 * Settles where this run's log goes and builds the process-wide logger to match. The result of
 * opening the file passes by value into install_logger, which moves the open stream into a sink
 * and returns a note holding just the path, the off state or the failure. That note is logged as a
 * last step, once the sinks that should carry it exist.
 */
#include "client/session_log_setup.hpp"

#include <fmt/format.h>

#include "env/log.hpp"
#include "env/log_setup.hpp"
#include "env/settings.hpp"
#include "protocol/overloaded.hpp"

namespace tavren::client {

LogFileOutcome open_log_file() {
  const auto directory =
      env::choose_log_dir(env::read_setting_os(kLogDirVariable), env::default_log_dir());
  if (!directory) return LogFileOff{};
  auto opened = env::open_session_log(*directory, "session-");
  // A folder that cannot be used does not end the run: the reason travels on as text and becomes a
  // warning.
  if (!opened.ok()) {
    return LogFileFailed{fmt::format("{}: {}", directory->string(), opened.error().full())};
  }
  return LogFileOpened{std::move(opened).value()};
}

LogFileNote install_logger(LogFileOutcome outcome) {
  std::vector<std::unique_ptr<log::Sink>> sinks;
  // Standard output is added whatever the outcome, so a run without a file still logs somewhere.
  sinks.push_back(log::stdout_sink(log::colour_from_environment()));
  LogFileNote note{LogFileOff{}};
  std::visit(protocol::Overloaded{
                 [&](LogFileOpened& opened) {
                   // A stream has one owner, so it is moved into the sink, while the path stays
                   // behind for the note.
                   if (opened.log.file.is_open())
                     sinks.push_back(log::file_sink(std::move(opened.log.file)));
                   note.outcome = opened.log.path;
                 },
                 [&](LogFileOff& off) { note.outcome = off; },
                 [&](LogFileFailed& failed) { note.outcome = std::move(failed); },
             },
             outcome);
  log::install(log::filter_from_environment(), std::move(sinks));
  return note;
}

void log_log_file_outcome(const LogFileNote& note) {
  std::visit(
      protocol::Overloaded{
          [](const std::filesystem::path& path) {
            log::info(log::kClientAppTarget,
                      "client: this session's log is also being written to a file",
                      {{"path", path}});
          },
          [](const LogFileOff&) {
            log::info(log::kClientAppTarget,
                      fmt::format("client: no log file of its own ({} is off; a launcher that "
                                  "captures output sets this)",
                                  kLogDirVariable));
          },
          [](const LogFileFailed& failed) {
            log::warn(log::kClientAppTarget,
                      fmt::format("client: could not open a log file, so this session logs to "
                                  "the console only: {}",
                                  failed.reason));
          },
      },
      note.outcome);
}

}  // namespace tavren::client
