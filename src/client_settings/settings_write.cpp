#include <fmt/format.h>

#include "client_settings/settings_json.hpp"
#include "client_settings/settings_update.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace tavren::client_settings {
namespace {

constexpr auto kTemporaryMaxAge = std::chrono::seconds(3600);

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
                             const SettingsEnv& env) {
  if (path.has_parent_path()) {
    if (auto made = env.files.make_directories(path.parent_path()); !made) return made;
  }
  auto text = format_client_settings(settings);
  if (!text) {
    return Error::with(InvalidSettingsData{}, text.error().full())
        .context("the client settings could not be written as JSON");
  }
  const std::uint64_t time_value = platform::unix_nanos(env.clock.wall_now());
  const auto temporary = temporary_path(path, time_value);
  if (auto written = env.files.write(temporary, *text); !written) return written;
  if (auto renamed = env.files.replace(temporary, path); !renamed) {
    (void)env.files.remove(temporary);
    return renamed;
  }
  if (time_value % 64 == 0) sweep_temporary_files(path, env);
  return success();
}

void sweep_temporary_files(const std::filesystem::path& path, const SettingsEnv& env) {
  const auto settings_name = path.filename().native();
  if (!platform::is_valid_utf8(settings_name) || !path.has_parent_path()) return;
  const auto folder = path.parent_path();
  auto names = env.files.list(folder);
  if (!names) return;
  const auto now = env.clock.wall_now();
  for (const auto& name : *names) {
    if (!platform::is_valid_utf8(name) || !is_stale_temporary(name, settings_name)) continue;
    auto info = env.files.info(folder / name);
    if (info && now - info->modified > kTemporaryMaxAge) (void)env.files.remove(folder / name);
  }
}

}  // namespace tavren::client_settings
