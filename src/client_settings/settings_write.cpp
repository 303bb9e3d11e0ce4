/*
 * Replaces the settings file in one step and clears out leftovers. A write formats the settings,
 * puts them in a temporary file in the same folder, confirms the lock and renames the temporary
 * over the real file, so that a reader without the lock does not meet half-written contents. Some
 * writes also sweep old temporaries that an interrupted write left behind.
 */
#include <fmt/format.h>

#include "client_settings/settings_json.hpp"
#include "client_settings/settings_update.hpp"
#include "platform/native_path.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace tavren::client_settings {
namespace {

constexpr auto kTemporaryMaxAge = std::chrono::seconds(3600);

// With process id 12 and time 640, client.json becomes client.json.12.640.tmp. The new extension
// replaces ".json", so it has to repeat it.
std::filesystem::path temporary_path(const std::filesystem::path& path, std::uint64_t time_value) {
  auto temporary = path;
  temporary.replace_extension(fmt::format("json.{}.{}.tmp", platform::process_id(), time_value));
  return temporary;
}

bool is_stale_temporary(std::string_view name, std::string_view settings_name) {
  return name.starts_with(settings_name) && name.ends_with(".tmp");
}

}  // namespace

Status write_client_settings(const std::filesystem::path& path, const Settings& settings,
                             const SettingsLock& lock, const SettingsEnv& env) {
  if (path.has_parent_path())
    TAVREN_RETURN_IF_ERROR(env.files.make_directories(path.parent_path()));
  auto text = format_client_settings(settings);
  if (!text) {
    std::string sentence = text.error().full();
    return std::move(text)
        .error()
        .reword_with(InvalidSettingsData{}, std::move(sentence))
        .context("the client settings could not be written as JSON");
  }
  const std::uint64_t time_value = platform::unix_nanos(env.clock.wall_now());
  const auto temporary = temporary_path(path, time_value);
  TAVREN_RETURN_IF_ERROR(env.files.write(temporary, *text));
  // A holder that stalled past the abandonment age must not put its old view back.
  Status replaced = lock.confirm_held();
  if (replaced.ok()) replaced = env.files.replace(temporary, path);
  if (!replaced.ok()) {
    (void)env.files.remove(temporary);
    return replaced;
  }
  // The clock reading doubles as the draw that makes sweeps occasional: 640 is a multiple of 64
  // and sweeps, 650 is not. The new file is already in place, so a failed sweep does not change
  // the result.
  if (time_value % 64 == 0) sweep_temporary_files(path, env);
  return success();
}

void sweep_temporary_files(const std::filesystem::path& path, const SettingsEnv& env) {
  const auto settings_name = platform::native_of_path(path.filename());
  if (!platform::is_valid_utf8(settings_name) || !path.has_parent_path()) return;
  const auto folder = path.parent_path();
  auto names = env.files.list(folder);
  if (!names) return;
  const auto now = env.clock.wall_now();
  for (const auto& name : *names) {
    if (!platform::is_valid_utf8(name) || !is_stale_temporary(name, settings_name)) continue;
    const auto stale = folder / platform::path_from_native(name);
    auto info = env.files.info(stale);
    // The age limit spares temporaries that other processes are still writing. One dated in the
    // future has a negative age and stays.
    if (info && now - info->modified > kTemporaryMaxAge) (void)env.files.remove(stale);
  }
}

}  // namespace tavren::client_settings
