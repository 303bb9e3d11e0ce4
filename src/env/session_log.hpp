#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace tavren::env {

// How many older files of a prefix stay when a new one is opened.
inline constexpr size_t kKeptSessionLogs = 19;

struct SessionLog {
  platform::File file;
  std::filesystem::path path;
};

// Numbers the log files one process opens: 0, 1, 2, ...
class LogSequence {
 public:
  uint32_t take() { return next_.fetch_add(1); }

 private:
  std::atomic<uint32_t> next_{0};
};

LogSequence& process_log_sequence();

// tavren/logs under the local application-data folder; nothing when that is unknown.
std::optional<std::filesystem::path> default_log_dir();

// The directory for this run's log file, or nothing for none: no value takes the
// default; a blank value or an off word (0, no, off, false) turns the file off; any
// other value is the directory, exactly as given.
std::optional<std::filesystem::path> choose_log_dir(
    const std::optional<platform::NativeString>& value,
    const std::optional<std::filesystem::path>& default_dir);

// <prefix><yyyymmdd>T<hhmmss>Z-<pid>-<n>.log
std::string session_log_name(std::string_view prefix, int64_t unix_seconds, uint32_t pid,
                             uint32_t sequence);

// Creates the directory, removes the oldest files of the prefix beyond the kept number
// and creates a new, never reused, file for appending.
Result<SessionLog> open_session_log(const std::filesystem::path& directory,
                                    std::string_view prefix);
Result<SessionLog> open_session_log(const std::filesystem::path& directory, std::string_view prefix,
                                    const platform::Clock& clock, LogSequence& sequence);

// Deletes the oldest files named <prefix>*.log beyond `keep`; failures are ignored.
void prune_old_logs(const std::filesystem::path& directory, std::string_view prefix, size_t keep);

}  // namespace tavren::env
