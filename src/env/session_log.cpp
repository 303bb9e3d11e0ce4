/*
 * Chooses a log directory and opens a new file in it for each call, while bounding how many older
 * ones stay. Opening runs in a fixed order: create the directory, prune, build a name from the
 * time, process id and sequence number, then create the file. Pruning depends on that name, whose
 * fixed-width UTC stamp makes byte order follow time to the second.
 */
#include "env/session_log.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/calendar.hpp"
#include "platform/folders.hpp"
#include "platform/native_path.hpp"
#include "platform/process.hpp"

namespace tavren::env {
namespace {

bool is_off_word(std::string_view text) {
  if (text.empty()) return true;
  constexpr std::array<std::string_view, 4> kOff = {"0", "no", "off", "false"};
  return std::any_of(kOff.begin(), kOff.end(),
                     [&](std::string_view word) { return platform::iequals_ascii(text, word); });
}

// Decides what pruning may delete. A name that is not valid UTF-8 never matches, so such a file
// stays. The test is a plain prefix match, so a prefix that begins another one also takes in that
// one's files.
bool is_log_of(const std::filesystem::path& entry, std::string_view prefix) {
  const platform::NativeString name = platform::native_of_path(entry.filename());
  return platform::is_valid_utf8(name) && name.starts_with(prefix) && name.ends_with(".log");
}

}  // namespace

// One counter for the whole process, so two logs opened within the same second still get different
// names.
LogSequence& process_log_sequence() {
  static LogSequence sequence;
  return sequence;
}

std::optional<std::filesystem::path> default_log_dir() {
  auto local = platform::local_app_data_dir();
  if (!local) return std::nullopt;
  return *local / "tavren" / "logs";
}

std::optional<std::filesystem::path> choose_log_dir(
    const std::optional<platform::NativeString>& value,
    const std::optional<std::filesystem::path>& default_dir) {
  if (!value) return default_dir;
  const std::string text = platform::utf8_lossy(*value);
  // The lossy text serves only this test, so " Off " turns the file off. The path below is built
  // from the native value, which keeps bytes that are not valid UTF-8 as they were.
  if (is_off_word(platform::trim_unicode_space(text))) return std::nullopt;
  return platform::path_from_native(*value);
}

std::string session_log_name(std::string_view prefix, int64_t unix_seconds, uint32_t pid,
                             uint32_t sequence) {
  // Prefix "app-", second 0, process 42 and sequence 0 give "app-19700101T000000Z-42-0.log".
  const platform::UtcDateTime t = platform::utc_from_unix_seconds(unix_seconds);
  const std::string time = fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", t.year, t.month, t.day,
                                       t.hour, t.minute, t.second);
  return fmt::format("{}{}-{}-{}.log", prefix, time, pid, sequence);
}

void prune_old_logs(const std::filesystem::path& directory, std::string_view prefix, size_t keep) {
  std::error_code ec;
  std::filesystem::directory_iterator it(directory, ec);
  if (ec) return;
  std::vector<std::filesystem::path> logs;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (is_log_of(it->path(), prefix)) logs.push_back(it->path());
  }
  // Also guards the unsigned subtraction below, which would wrap with fewer logs than `keep`. With
  // 21 logs and `keep` 19, the loop removes entries 0 and 1.
  if (logs.size() <= keep) return;
  // All in one folder, so the byte order of the names is their order of creation.
  std::sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) {
    return a.filename().native() < b.filename().native();
  });
  for (size_t i = 0; i < logs.size() - keep; ++i) {
    std::filesystem::remove(logs[i], ec);  // another process may have taken it already
  }
}

Result<SessionLog> open_session_log(const std::filesystem::path& directory,
                                    std::string_view prefix) {
  return open_session_log(directory, prefix, platform::system_clock(), process_log_sequence());
}

Result<SessionLog> open_session_log(const std::filesystem::path& directory, std::string_view prefix,
                                    const platform::Clock& clock, LogSequence& sequence) {
  TAVREN_RETURN_IF_ERROR(platform::make_directories(directory));
  // Runs before the new file exists, so that file is never a candidate and comes on top of the
  // kept ones.
  prune_old_logs(directory, prefix, kKeptSessionLogs);
  const std::string name = session_log_name(prefix, platform::unix_seconds(clock.wall_now()),
                                            platform::process_id(), sequence.take());
  std::filesystem::path path = directory / name;
  TAVREN_ASSIGN_OR_RETURN(auto file, platform::create_new_file(path, /*append=*/true));
  return SessionLog{std::move(file), std::move(path)};
}

}  // namespace tavren::env
