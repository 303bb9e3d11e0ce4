/*
 * Declares how viewer choices are read, changed and saved when a destination may override the
 * installation-wide value. The effective functions only read, the set and touch functions change a
 * Settings object in memory, and the save functions apply the same changes through the settings
 * file. Callers supply the time, which decides which destinations survive once there are too many.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client_settings/settings.hpp"
#include "client_settings/settings_files.hpp"
#include "platform/error.hpp"

namespace tavren::client_settings {

// Inclusive: 100 destinations stay untouched, and a 101st makes one go.
inline constexpr std::size_t kDestinationLimit = 100;

// The destination's own value where it has one, else the installation-wide value.
std::optional<std::uint32_t> effective_max_fps(const Settings& s, std::string_view key);
// Empty when neither level has a value, so the caller picks the default. A stored false is a value
// and overrides an installation-wide true.
std::optional<bool> effective_mute_unfocused(const Settings& s, std::string_view key);
std::optional<bool> effective_ten_bit(const Settings& s, std::string_view key);
std::optional<bool> effective_reduce_color(const Settings& s, std::string_view key);
std::optional<bool> effective_fps_in_title(const Settings& s, std::string_view key);
std::optional<bool> effective_swap_ctrl_meta(const Settings& s, std::string_view key);
std::optional<bool> effective_throttle_unfocused(const Settings& s, std::string_view key);
std::optional<bool> effective_full_resolution(const Settings& s, std::string_view key);
std::optional<std::uint16_t> effective_max_monitors(const Settings& s, std::string_view key);
// Unlike the others this hands back a string of its own, independent of the settings it was read
// from.
std::optional<std::string> effective_codec(const Settings& s, std::string_view key);

// Each sets one choice of the destination (filing it when new), records the use and
// keeps at most 100 destinations.
void set_destination_max_fps(Settings& s, std::string_view key, std::uint32_t value,
                             std::uint64_t now_ms);
// now_ms is in Unix milliseconds and becomes the entry's last use. A time older than those of 100
// other entries would get this one pruned at once.
void set_destination_max_monitors(Settings& s, std::string_view key, std::uint16_t value,
                                  std::uint64_t now_ms);
void set_destination_mute_unfocused(Settings& s, std::string_view key, bool value,
                                    std::uint64_t now_ms);
// Takes a plain bool, so passing false stores an override; it does not return the destination to
// the installation-wide value.
void set_destination_ten_bit(Settings& s, std::string_view key, bool value, std::uint64_t now_ms);
void set_destination_reduce_color(Settings& s, std::string_view key, bool value,
                                  std::uint64_t now_ms);
void set_destination_fps_in_title(Settings& s, std::string_view key, bool value,
                                  std::uint64_t now_ms);
void set_destination_swap_ctrl_meta(Settings& s, std::string_view key, bool value,
                                    std::uint64_t now_ms);
void set_destination_throttle_unfocused(Settings& s, std::string_view key, bool value,
                                        std::uint64_t now_ms);
void set_destination_full_resolution(Settings& s, std::string_view key, bool value,
                                     std::uint64_t now_ms);

// Records a use of the destination without changing a choice.
void touch_destination(Settings& s, std::string_view key, std::uint64_t now_ms);

// Keeps the 100 most recently used destinations (ties: the smaller key goes first).
void prune_destinations(Settings& s);

// Locked updates of the file. With a key the destination's choice is set; without one
// the installation-wide value, and nothing else changes.
Status save_destination_use(std::string_view key, std::uint64_t now_ms,
                            const SettingsEnv& env = {});
using OptionalKey = std::optional<std::string_view>;
// Without a key, now_ms has no effect. The key is a view, so its text must outlive the call. A
// failed update is reported through the Status.
Status save_destination_max_fps(OptionalKey key, std::uint32_t value, std::uint64_t now_ms,
                                const SettingsEnv& env = {});
Status save_destination_max_monitors(OptionalKey key, std::uint16_t value, std::uint64_t now_ms,
                                     const SettingsEnv& env = {});
Status save_destination_ten_bit(OptionalKey key, bool value, std::uint64_t now_ms,
                                const SettingsEnv& env = {});
Status save_destination_fps_in_title(OptionalKey key, bool value, std::uint64_t now_ms,
                                     const SettingsEnv& env = {});
Status save_destination_reduce_color(OptionalKey key, bool value, std::uint64_t now_ms,
                                     const SettingsEnv& env = {});
Status save_destination_mute_unfocused(OptionalKey key, bool value, std::uint64_t now_ms,
                                       const SettingsEnv& env = {});
Status save_destination_swap_ctrl_meta(OptionalKey key, bool value, std::uint64_t now_ms,
                                       const SettingsEnv& env = {});
Status save_destination_full_resolution(OptionalKey key, bool value, std::uint64_t now_ms,
                                        const SettingsEnv& env = {});
// Passing false with no key changes the installation-wide value, yet destinations holding their
// own value keep it.
Status save_destination_throttle_unfocused(OptionalKey key, bool value, std::uint64_t now_ms,
                                           const SettingsEnv& env = {});

}  // namespace tavren::client_settings
