#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client_settings/settings.hpp"
#include "client_settings/settings_files.hpp"
#include "platform/error.hpp"

namespace tavren::client_settings {

// One option of the settings page: what it shows now and what it showed when opened.
template <typename T>
struct EditedValue {
  T now;
  T opened;
  bool changed() const { return now != opened; }
};

// The "Next session" options of the settings page. Only those the user changed are
// written, so that what another program saved meanwhile survives.
struct SessionDefaultsPatch {
  EditedValue<std::uint32_t> frame_rate;
  EditedValue<bool> ten_bit;
  EditedValue<bool> play_sound_in_background;  // stored inverted, as mute_unfocused
  EditedValue<bool> reduce_colour_detail;
  EditedValue<bool> slow_down_in_background;
  EditedValue<std::uint16_t> screens;
  EditedValue<std::optional<std::string>> video_codec;  // nothing: automatic
};

// Sets the destination's codec (nothing: automatic) and its last use, filing it when new,
// and keeps at most 100 destinations.
void set_destination_codec(Settings& s, std::string_view key, std::optional<std::string> codec,
                           std::uint64_t now_ms);

// The page's changes applied to what the file holds now.
void apply_session_defaults(Settings& s, const SessionDefaultsPatch& patch);

// Gives each saved connection named in `learned` the host its session reached.
using LearnedHost = std::pair<std::string, std::string>;  // connection id, host
void apply_learned_hosts(Settings& s, const std::vector<LearnedHost>& learned);

// The launcher's changes to the settings file, each one locked read-modify-write of
// whatever the file holds at that moment.
Status save_session_defaults(const SessionDefaultsPatch& patch, const SettingsEnv& env = {});
Status save_entry_last_used(std::string_view id, std::uint64_t now_ms, const SettingsEnv& env = {});
Status save_entries_last_used(const std::vector<std::string>& ids, std::uint64_t now_ms,
                              const SettingsEnv& env = {});
Status record_learned_host(const std::vector<LearnedHost>& learned, const SettingsEnv& env = {});
Status save_destination_codec(std::string_view key, std::optional<std::string> codec,
                              std::uint64_t now_ms, const SettingsEnv& env = {});
Status save_destination_screens(std::string_view key, std::uint16_t screens, std::uint64_t now_ms,
                                const SettingsEnv& env = {});
Status save_connection(const Connection& connection, const SettingsEnv& env = {});
Status forget_connection(std::string_view id, const SettingsEnv& env = {});

}  // namespace tavren::client_settings
