#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "env/session_log.hpp"

namespace tavren::client {

inline constexpr std::string_view kLogDirVariable = "TAVREN_CLIENT_LOG_DIR";

// How choosing this run's log file went.
struct LogFileOpened {
  env::SessionLog log;
};
struct LogFileOff {};
struct LogFileFailed {
  std::string reason;  // "<directory>: <the system's error>"
};
using LogFileOutcome = std::variant<LogFileOpened, LogFileOff, LogFileFailed>;

// TAVREN_CLIENT_LOG_DIR (or the default folder) decides; a new session-*.log is opened.
LogFileOutcome open_log_file();

// The process-wide logger: the filter from TAVREN_LOG or VESK_LOG, standard output (in
// colour unless NO_COLOR) and the log file when there is one. Gives what to log about it.
struct LogFileNote {
  std::variant<std::filesystem::path, LogFileOff, LogFileFailed> outcome;
};
LogFileNote install_logger(LogFileOutcome outcome);

// The INFO or WARN that says where this run's log goes.
void log_log_file_outcome(const LogFileNote& note);

}  // namespace tavren::client
