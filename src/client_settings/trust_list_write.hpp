#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_settings/settings_files.hpp"
#include "client_settings/settings_lock.hpp"
#include "client_settings/trust_list.hpp"
#include "platform/error.hpp"

namespace tavren::client_settings {

enum class TrustAddOutcome { Added, AlreadyPresent };

inline constexpr std::size_t kMinFingerprintDigits = 8;
inline constexpr std::string_view kNoConfigFolderText = "no per-user configuration directory";

// trusted-roots.pem.lock beside the list: its own lock, so that holding it never blocks
// the client settings.
std::filesystem::path trust_list_lock_path(const std::filesystem::path& list_path);

// The whole file: the header for people, then each entry's notes and PEM block.
std::string write_trust_list(const std::vector<TrustedRoot>& entries);
// The same with the blocks the reader could not decode put back as they stood, in their places.
std::string write_trust_list_items(const std::vector<TrustListItem>& items);

// Replaces the file through a temporary file beside it renamed over it, so that readers
// see the old list or the new one, never a part. Fails, leaving the list as it was, when
// `lock` was taken over meanwhile.
Status save_trust_list_file(const std::filesystem::path& path, std::string_view text,
                            const SettingsLock& lock, const SettingsEnv& env = {});

// The list as a writer must see it: a missing file is an empty list, and a file that cannot
// be read is an error, so that the next write never drops what the viewer's tolerant reader
// passed over. A certificate block that does not decode is kept as it stands (with one
// warning), so that it neither stops the change nor is lost by it.
Result<std::vector<TrustListItem>> read_trust_list_for_update(const std::filesystem::path& path,
                                                              const SettingsEnv& env = {});

// Appends `entry` under the lock unless an entry with its fingerprint is listed already
// (the file is then left as it is, notes included).
Result<TrustAddOutcome> trust_list_add(const std::filesystem::path& path, const TrustedRoot& entry,
                                       const SettingsEnv& env = {});

// Appends each entry that is not listed yet, all under one lock with one read and one rewrite
// of the list; per entry in order, whether it was added. A later entry with the fingerprint of
// an earlier one counts as present. When none is new, the file is left as it is.
Result<std::vector<TrustAddOutcome>> trust_list_add_all(const std::filesystem::path& path,
                                                        const std::vector<TrustedRoot>& entries,
                                                        const SettingsEnv& env = {});

// Removes every entry with the one fingerprint that the hexadecimal digits of `typed`
// begin. The first of them as it stood, or nothing when no entry matches.
Result<std::optional<TrustedRoot>> update_trust_list(const std::filesystem::path& path,
                                                     std::string_view typed,
                                                     const SettingsEnv& env = {});

// update_trust_list on the user's own list.
Result<std::optional<TrustedRoot>> untrust_fingerprint(std::string_view typed,
                                                       const SettingsEnv& env = {});

}  // namespace tavren::client_settings
