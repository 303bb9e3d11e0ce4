/*
 * Carries out a settings change as one locked read-modify-write. The update takes the settings
 * lock, chooses the starting contents, runs the caller's change on them in memory and hands the
 * result to write_client_settings with the lock still held. The starting contents come from the
 * current file, else from the legacy file, else from the defaults. A failure in any step before
 * the write returns early and leaves the current file as it was.
 */
#include "client_settings/settings_update.hpp"

#include <optional>

#include <fmt/format.h>

#include "client_settings/settings_file.hpp"
#include "client_settings/settings_json.hpp"
#include "client_settings/settings_lock.hpp"
#include "env/log.hpp"
#include "platform/calendar.hpp"
#include "platform/files.hpp"
#include "platform/native_path.hpp"

namespace tavren::client_settings {
namespace {

constexpr std::string_view kCarryForward =
    "carrying client settings forward to the Tavren directory";

// Zero-padded to a fixed width so that names sort in time order: 09:05:03 and 7 ms ends in
// T090503.007Z. It has no colons, which Windows forbids in file names.
std::string utc_stamp(std::chrono::system_clock::time_point now) {
  const auto utc = platform::utc_from_unix_seconds(platform::unix_seconds(now));
  const auto millis = platform::unix_millis(now) % 1000;
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}Z", utc.year, utc.month, utc.day,
                     utc.hour, utc.minute, utc.second, millis);
}

// Keeps the bytes of a file that is about to be replaced by defaults.
Result<std::filesystem::path> copy_aside(const std::filesystem::path& path, std::string_view bytes,
                                         const SettingsEnv& env) {
  auto base = path;
  base += ".invalid-" + utc_stamp(env.clock.wall_now());
  // The first try has no number; a taken name leads on to "-2", "-3" and so on. Exclusive creation
  // claims the name, so two copies stamped with the same millisecond both survive.
  for (int n = 1;; ++n) {
    auto copy = base;
    if (n > 1) copy += fmt::format("-{}", n);
    auto created = env.files.create_new(copy);
    if (!created.ok()) {
      if (platform::io_error_kind(created.error()) == platform::IoErrorKind::AlreadyExists) {
        continue;
      }
      return std::move(created).error();
    }
    TAVREN_RETURN_IF_ERROR(env.files.write(copy, bytes));
    return copy;
  }
}

// The current file as an update starts from it. Unlike a plain read, nothing the user
// saved may be lost: a file that cannot be read stops the update, and an invalid one is
// copied aside before the defaults replace it.
Result<Settings> read_current_for_update(const std::filesystem::path& path, const SettingsEnv& env,
                                         InvalidFile invalid) {
  TAVREN_ASSIGN_OR_RETURN(
      const auto bytes, env.files.read(path),
      fmt::format("the client settings file {} could not be read", platform::path_text(path)));
  auto parsed = parse_client_settings_json(bytes);
  if (parsed) return std::move(parsed).value();
  if (invalid == InvalidFile::Refuse) {
    return std::move(parsed).error().context(fmt::format(
        "the client settings file {} is not valid, so it was left as it is", path.string()));
  }
  TAVREN_ASSIGN_OR_RETURN(
      const std::filesystem::path copy, copy_aside(path, bytes, env),
      fmt::format("the invalid client settings file {} could not be copied aside",
                  platform::path_text(path)));
  log::warn(kLogTarget, std::string(kUnreadableWarning),
            {{"path", path}, {"error", parsed.error().full()}, {"copy", copy}});
  return Settings{};
}

Result<Settings> starting_contents(const std::filesystem::path& current,
                                   const std::optional<std::filesystem::path>& legacy,
                                   const SettingsEnv& env, InvalidFile invalid) {
  // Only NotFound may lead on to the legacy file or the defaults. Taking another error for a
  // missing file would let the write replace settings that are still there.
  auto info = env.files.info(current);
  if (info) return read_current_for_update(current, env, invalid);
  if (platform::io_error_kind(info.error()) != platform::IoErrorKind::NotFound) {
    return std::move(info).error().context(fmt::format(
        "the client settings file {} could not be examined", platform::path_text(current)));
  }
  // The caller writes these contents to the current path, so the next update finds that file and
  // does not come here again.
  if (legacy && env.files.info(*legacy)) {
    log::info(kLogTarget, std::string(kCarryForward), {{"from", *legacy}, {"to", current}});
    return read_client_settings(*legacy, env);
  }
  return Settings{};
}

}  // namespace

Status update_client_settings(const SettingsChange& change, const SettingsEnv& env,
                              InvalidFile invalid) {
  auto current = client_settings_path();
  if (!current) {
    return Error::with(platform::IoError{platform::IoErrorKind::NotFound, ENOENT},
                       "no per-user configuration directory");
  }
  auto legacy = legacy_client_settings_path();
  // Taken before the first look at the file and held until after the write. Reading earlier could
  // miss a change saved in between, which this write would then undo.
  TAVREN_ASSIGN_OR_RETURN(auto lock, lock_client_settings(*current, env));
  TAVREN_ASSIGN_OR_RETURN(auto contents, starting_contents(*current, legacy, env, invalid));
  change(contents);
  return write_client_settings(*current, contents, lock, env);
}

}  // namespace tavren::client_settings
