/*
 * Carries the launcher's edits into the stored settings. The plain functions change a Settings in
 * memory; the save, record and forget functions wrap such a change in a lambda and hand it to
 * update_launcher_settings, so it runs on the settings that call supplies instead of a copy loaded
 * earlier. They return the update's Status, and an id that matches no saved connection is not
 * reported as an error.
 */
#include "client_settings/launcher_updates.hpp"

#include "client_settings/choices.hpp"
#include "client_settings/connections.hpp"
#include "client_settings/settings_update.hpp"
#include "env/log.hpp"

namespace tavren::client_settings {
namespace {

// Leaves the field alone when the option was not edited, so a setting absent from the file stays
// absent instead of being pinned to the value the page showed.
template <typename T>
void take_if_changed(const EditedValue<T>& edited, std::optional<T>& field) {
  if (edited.changed()) field = edited.now;
}

// The launcher's copy of the file is what it shows: a file it could not parse must not be
// replaced by the defaults plus one change, which would drop the saved connections.
Status update_launcher_settings(const SettingsChange& change, const SettingsEnv& env) {
  return update_client_settings(change, env, InvalidFile::Refuse);
}

}  // namespace

void set_destination_codec(Settings& s, std::string_view key, std::optional<std::string> codec,
                           std::uint64_t now_ms) {
  auto& d = s.destinations.try_emplace(std::string(key)).first->second;
  d.codec = std::move(codec);
  d.last_used_unix_ms = now_ms;
  // Runs after the stamp above, so pruning sees a new entry with now_ms and not its initial 0; d
  // must not be used afterwards, as its entry may be gone.
  prune_destinations(s);
}

void apply_session_defaults(Settings& s, const SessionDefaultsPatch& patch) {
  take_if_changed(patch.frame_rate, s.max_fps);
  take_if_changed(patch.ten_bit, s.ten_bit);
  // The setting is the opposite of the option: switching sound from off to on stores
  // mute_unfocused as false.
  if (patch.play_sound_in_background.changed()) {
    s.mute_unfocused = !patch.play_sound_in_background.now;
  }
  take_if_changed(patch.reduce_colour_detail, s.reduce_color);
  take_if_changed(patch.slow_down_in_background, s.throttle_unfocused);
  take_if_changed(patch.screens, s.max_monitors);
  // Assigned directly because the edited value is itself optional: changing from "hevc" to nothing
  // clears the stored codec.
  if (patch.video_codec.changed()) s.codec = patch.video_codec.now;
}

void apply_learned_hosts(Settings& s, const std::vector<LearnedHost>& learned) {
  for (const auto& [id, host] : learned) {
    auto found = s.connections.find(id);
    // An id no longer saved is skipped, so a removed connection does not come back.
    if (found == s.connections.end()) continue;
    auto& connection = found->second;
    // Logged before the assignment, while host_id still holds the previous host.
    log::info(log::kAppTarget, "a saved entry learned which machine it reaches",
              {{"connection", id}, {"host", host}, {"was", connection.host_id.value_or("none")}});
    connection.host_id = host;
  }
}

Status save_session_defaults(const SessionDefaultsPatch& patch, const SettingsEnv& env) {
  return update_launcher_settings([&](Settings& s) { apply_session_defaults(s, patch); }, env);
}

Status save_entry_last_used(std::string_view id, std::uint64_t now_ms, const SettingsEnv& env) {
  return update_launcher_settings([&](Settings& s) { touch_connection(s, id, now_ms); }, env);
}

Status save_entries_last_used(const std::vector<std::string>& ids, std::uint64_t now_ms,
                              const SettingsEnv& env) {
  return update_launcher_settings(
      [&](Settings& s) {
        for (const auto& id : ids)
          touch_connection(s, id, now_ms);
      },
      env);
}

Status record_learned_host(const std::vector<LearnedHost>& learned, const SettingsEnv& env) {
  return update_launcher_settings([&](Settings& s) { apply_learned_hosts(s, learned); }, env);
}

Status save_destination_codec(std::string_view key, std::optional<std::string> codec,
                              std::uint64_t now_ms, const SettingsEnv& env) {
  // The codec is copied into the call, not moved, so the lambda gives the same result if run
  // again.
  return update_launcher_settings(
      [&](Settings& s) { set_destination_codec(s, key, codec, now_ms); }, env);
}

Status save_destination_screens(std::string_view key, std::uint16_t screens, std::uint64_t now_ms,
                                const SettingsEnv& env) {
  return update_launcher_settings(
      [&](Settings& s) { set_destination_max_monitors(s, key, screens, now_ms); }, env);
}

Status save_connection(const Connection& connection, const SettingsEnv& env) {
  return update_launcher_settings([&](Settings& s) { upsert_connection(s, connection, env.clock); },
                                  env);
}

Status forget_connection(std::string_view id, const SettingsEnv& env) {
  return update_launcher_settings([&](Settings& s) { remove_connection(s, id); }, env);
}

}  // namespace tavren::client_settings
