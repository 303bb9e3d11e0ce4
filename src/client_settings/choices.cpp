/*
 * Resolves and stores viewer choices that exist twice: once installation-wide and once for each
 * destination. The public functions are thin wrappers that pass a pointer to one member of
 * ViewerChoices to a shared template, which does the reading, setting or saving. Reads leave the
 * settings untouched. Changes to a destination go through one path: find or create the entry,
 * write it, stamp the time of use, then prune the map to its limit. The save functions run the
 * same changes inside update_client_settings and return its Status.
 */
#include "client_settings/choices.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "client_settings/settings_update.hpp"

namespace tavren::client_settings {
namespace {

// Points at one optional member of ViewerChoices. It applies to Settings and Destination alike,
// which lets one template serve both levels.
template <typename T>
using Choice = std::optional<T> ViewerChoices::*;

template <typename T>
std::optional<T> effective(const Settings& s, std::string_view key, Choice<T> choice) {
  auto found = s.destinations.find(std::string(key));
  // The test is whether the optional holds a value, not what the value is. With mute_unfocused
  // false here and true installation-wide, the result is false; with it unset here, the result is
  // true.
  if (found != s.destinations.end() && (found->second.*choice)) return found->second.*choice;
  return s.*choice;
}

// Leaves an existing entry and its choices as they are; a new key gets a default entry. The
// reference is good only until that entry is erased.
Destination& destination(Settings& s, std::string_view key) {
  return s.destinations.try_emplace(std::string(key)).first->second;
}

template <typename T>
void set_for_destination(Settings& s, std::string_view key, Choice<T> choice, T value,
                         std::uint64_t now_ms) {
  auto& d = destination(s, key);
  d.*choice = value;
  // Stamped before the prune, which ranks entries by this time. The prune may erase entries, so d
  // is not used after it.
  d.last_used_unix_ms = now_ms;
  prune_destinations(s);
}

// T is deduced from both the member and the value, so a value of another integer width does not
// compile instead of being silently converted.
template <typename T>
Status save_choice(OptionalKey key, Choice<T> choice, T value, std::uint64_t now_ms,
                   const SettingsEnv& env) {
  return update_client_settings(
      [&](Settings& s) {
        // Only the presence of a key counts here, not its text.
        if (key) {
          set_for_destination(s, *key, choice, value, now_ms);
        } else {
          // No destination is created, stamped or pruned on this branch, and now_ms goes unused.
          s.*choice = value;
        }
      },
      env);
}

}  // namespace

std::optional<std::uint32_t> effective_max_fps(const Settings& s, std::string_view key) {
  return effective(s, key, &ViewerChoices::max_fps);
}
std::optional<bool> effective_mute_unfocused(const Settings& s, std::string_view key) {
  return effective(s, key, &ViewerChoices::mute_unfocused);
}
std::optional<bool> effective_ten_bit(const Settings& s, std::string_view key) {
  return effective(s, key, &ViewerChoices::ten_bit);
}
std::optional<bool> effective_reduce_color(const Settings& s, std::string_view key) {
  return effective(s, key, &ViewerChoices::reduce_color);
}
std::optional<bool> effective_fps_in_title(const Settings& s, std::string_view key) {
  return effective(s, key, &ViewerChoices::fps_in_title);
}
std::optional<bool> effective_swap_ctrl_meta(const Settings& s, std::string_view key) {
  return effective(s, key, &ViewerChoices::swap_ctrl_meta);
}
std::optional<bool> effective_throttle_unfocused(const Settings& s, std::string_view key) {
  return effective(s, key, &ViewerChoices::throttle_unfocused);
}
std::optional<bool> effective_full_resolution(const Settings& s, std::string_view key) {
  return effective(s, key, &ViewerChoices::full_resolution);
}
std::optional<std::uint16_t> effective_max_monitors(const Settings& s, std::string_view key) {
  return effective(s, key, &ViewerChoices::max_monitors);
}
// Returns a copy of the string, so the result does not depend on s staying alive.
std::optional<std::string> effective_codec(const Settings& s, std::string_view key) {
  return effective(s, key, &ViewerChoices::codec);
}

// The setters from here on change only the Settings passed in; writing the file is left to the
// save functions.
void set_destination_max_fps(Settings& s, std::string_view key, std::uint32_t value,
                             std::uint64_t now_ms) {
  set_for_destination(s, key, &ViewerChoices::max_fps, value, now_ms);
}
void set_destination_max_monitors(Settings& s, std::string_view key, std::uint16_t value,
                                  std::uint64_t now_ms) {
  set_for_destination(s, key, &ViewerChoices::max_monitors, value, now_ms);
}
void set_destination_mute_unfocused(Settings& s, std::string_view key, bool value,
                                    std::uint64_t now_ms) {
  set_for_destination(s, key, &ViewerChoices::mute_unfocused, value, now_ms);
}
void set_destination_ten_bit(Settings& s, std::string_view key, bool value, std::uint64_t now_ms) {
  set_for_destination(s, key, &ViewerChoices::ten_bit, value, now_ms);
}
void set_destination_reduce_color(Settings& s, std::string_view key, bool value,
                                  std::uint64_t now_ms) {
  set_for_destination(s, key, &ViewerChoices::reduce_color, value, now_ms);
}
void set_destination_fps_in_title(Settings& s, std::string_view key, bool value,
                                  std::uint64_t now_ms) {
  set_for_destination(s, key, &ViewerChoices::fps_in_title, value, now_ms);
}
void set_destination_swap_ctrl_meta(Settings& s, std::string_view key, bool value,
                                    std::uint64_t now_ms) {
  set_for_destination(s, key, &ViewerChoices::swap_ctrl_meta, value, now_ms);
}
void set_destination_throttle_unfocused(Settings& s, std::string_view key, bool value,
                                        std::uint64_t now_ms) {
  set_for_destination(s, key, &ViewerChoices::throttle_unfocused, value, now_ms);
}
void set_destination_full_resolution(Settings& s, std::string_view key, bool value,
                                     std::uint64_t now_ms) {
  set_for_destination(s, key, &ViewerChoices::full_resolution, value, now_ms);
}

// A key not seen before gets an entry with no choices of its own, so reads for it still fall back
// to the installation-wide values.
void touch_destination(Settings& s, std::string_view key, std::uint64_t now_ms) {
  destination(s, key).last_used_unix_ms = now_ms;
  prune_destinations(s);
}

void prune_destinations(Settings& s) {
  // Besides saving work, this return keeps the unsigned subtraction in the loop below from
  // wrapping round when there are fewer entries than the limit.
  if (s.destinations.size() <= kDestinationLimit) return;
  std::vector<std::tuple<std::uint64_t, const std::string*>> by_use;
  by_use.reserve(s.destinations.size());
  // The binding refers to the map's own element, so &key stays valid until that entry is erased.
  for (const auto& [key, d] : s.destinations)
    by_use.emplace_back(d.last_used_unix_ms, &key);
  // The map is already in key order, so a stable sort by time breaks ties by key.
  std::stable_sort(by_use.begin(), by_use.end(),
                   [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  // The names are copied first because the pointers in by_use lead into the very entries that the
  // erasing destroys.
  std::vector<std::string> doomed;
  // The oldest come first, so with 103 entries the indexes 0, 1 and 2 are dropped and 100 remain.
  for (std::size_t i = 0; i < by_use.size() - kDestinationLimit; ++i) {
    doomed.push_back(*std::get<1>(by_use[i]));
  }
  for (const auto& key : doomed)
    s.destinations.erase(key);
}

// The stamp and any pruning happen inside the update, on the settings it supplies, not on a copy
// the caller holds.
Status save_destination_use(std::string_view key, std::uint64_t now_ms, const SettingsEnv& env) {
  return update_client_settings([&](Settings& s) { touch_destination(s, key, now_ms); }, env);
}
// With a key, this sets the value, stamps the entry and prunes; without one, it writes only the
// installation-wide max_fps.
Status save_destination_max_fps(OptionalKey key, std::uint32_t value, std::uint64_t now_ms,
                                const SettingsEnv& env) {
  return save_choice(key, &ViewerChoices::max_fps, value, now_ms, env);
}
Status save_destination_max_monitors(OptionalKey key, std::uint16_t value, std::uint64_t now_ms,
                                     const SettingsEnv& env) {
  return save_choice(key, &ViewerChoices::max_monitors, value, now_ms, env);
}
Status save_destination_ten_bit(OptionalKey key, bool value, std::uint64_t now_ms,
                                const SettingsEnv& env) {
  return save_choice(key, &ViewerChoices::ten_bit, value, now_ms, env);
}
Status save_destination_fps_in_title(OptionalKey key, bool value, std::uint64_t now_ms,
                                     const SettingsEnv& env) {
  return save_choice(key, &ViewerChoices::fps_in_title, value, now_ms, env);
}
Status save_destination_reduce_color(OptionalKey key, bool value, std::uint64_t now_ms,
                                     const SettingsEnv& env) {
  return save_choice(key, &ViewerChoices::reduce_color, value, now_ms, env);
}
Status save_destination_mute_unfocused(OptionalKey key, bool value, std::uint64_t now_ms,
                                       const SettingsEnv& env) {
  return save_choice(key, &ViewerChoices::mute_unfocused, value, now_ms, env);
}
Status save_destination_swap_ctrl_meta(OptionalKey key, bool value, std::uint64_t now_ms,
                                       const SettingsEnv& env) {
  return save_choice(key, &ViewerChoices::swap_ctrl_meta, value, now_ms, env);
}
Status save_destination_full_resolution(OptionalKey key, bool value, std::uint64_t now_ms,
                                        const SettingsEnv& env) {
  return save_choice(key, &ViewerChoices::full_resolution, value, now_ms, env);
}
Status save_destination_throttle_unfocused(OptionalKey key, bool value, std::uint64_t now_ms,
                                           const SettingsEnv& env) {
  return save_choice(key, &ViewerChoices::throttle_unfocused, value, now_ms, env);
}

}  // namespace tavren::client_settings
