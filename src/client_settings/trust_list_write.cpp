/*
 * Adds and removes entries in the user's file of trusted roots as a locked read, change and
 * rewrite. trust_list_add_all and update_trust_list each take the lock beside the list, parse the
 * file into items, change those in memory and put the resulting text in place of the file. The
 * lock has to be held from before the read until after the replacement, or a change made by
 * another process in between would be lost. Blocks that could not be decoded travel through as raw
 * text, and a call that changes nothing writes nothing.
 */
#include "client_settings/trust_list_write.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "env/log.hpp"
#include "platform/clock.hpp"
#include "platform/native_path.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace tavren::client_settings {
namespace {

constexpr std::string_view kHeader =
    "# Tavren's trusted deployment roots, one certificate per entry.\n"
    "# Tavren manages this file: add and remove entries in Tavren (Settings, Deployments)\n"
    "# or with `tavren --trust <portal>` and `tavren --untrust <fingerprint>`.\n"
    "# Only the certificates count. These comments, including each SHA-256 line,\n"
    "# are notes for people and are never used to decide anything.\n";

// For trusted-roots.pem, process 12 and time 345 this gives trusted-roots.pem.12.345.tmp in the
// same folder, so that the later replacement stays within one folder and two processes do not
// share a temporary file.
std::filesystem::path temporary_list_path(const std::filesystem::path& path, std::uint64_t nanos) {
  auto temporary = path;
  temporary.replace_extension(fmt::format("pem.{}.{}.tmp", platform::process_id(), nanos));
  return temporary;
}

void append_note(std::string& out, std::string_view key, std::string_view value,
                 bool even_when_empty) {
  // Cleaning turns a line feed inside the value into a blank; left in, it would end the comment
  // and let the rest of the value stand as a line of its own in the file.
  const std::string cleaned = clean_comment_value(value);
  if (cleaned.empty() && !even_when_empty) return;
  out += fmt::format("# {}: {}\n", key, cleaned);
}

// The ASCII hexadecimal digits of what was typed, in lower case; nothing else counts.
std::string fingerprint_digits(std::string_view typed) {
  std::string digits;
  for (const char c : typed) {
    // "AB:cd 12" becomes "abcd12", the form in which sha256 is stored. The cast is needed because
    // a negative char is outside what isxdigit and tolower accept.
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  return digits;
}

std::vector<std::string> distinct_matches(const std::vector<TrustListItem>& items,
                                          std::string_view digits) {
  std::vector<std::string> matches;
  for (const auto& item : items) {
    const auto* entry = std::get_if<TrustedRoot>(&item);
    if (entry == nullptr || !entry->sha256.starts_with(digits)) continue;
    // Entries listed twice with one fingerprint count once, so a duplicate does not make the typed
    // digits ambiguous.
    if (std::find(matches.begin(), matches.end(), entry->sha256) == matches.end()) {
      matches.push_back(entry->sha256);
    }
  }
  return matches;
}

bool has_fingerprint(const TrustListItem& item, std::string_view sha256) {
  const auto* entry = std::get_if<TrustedRoot>(&item);
  return entry != nullptr && entry->sha256 == sha256;
}

void append_entry(std::string& out, const TrustedRoot& entry) {
  out += '\n';
  append_note(out, "Source", entry.source, /*even_when_empty=*/true);
  append_note(out, "Added", entry.added, false);
  append_note(out, "Subject", entry.subject, false);
  out += fmt::format("# SHA-256: {}\n", fingerprint_with_colons(entry.sha256));
  out += entry.pem;
}

// Said once per read, however many blocks there are.
void warn_of_undecoded(const std::filesystem::path& path, const std::vector<TrustListItem>& items) {
  const auto undecoded = std::count_if(items.begin(), items.end(), [](const TrustListItem& item) {
    return std::holds_alternative<UndecodedBlock>(item);
  });
  if (undecoded == 0) return;
  log::warn(log::kTrustListTarget,
            "Tavren's trust list holds certificates that could not be decoded; they are kept "
            "as they stand, and the list is changed around them",
            {{"path", path}, {"blocks", static_cast<uint64_t>(undecoded)}});
}

// New entries go before a block cut off by the end of the text, which would swallow them.
void append_new(std::vector<TrustListItem>& items, TrustedRoot entry) {
  const bool cut_off_last = !items.empty() &&
                            std::holds_alternative<UndecodedBlock>(items.back()) &&
                            std::get<UndecodedBlock>(items.back()).cut_off;
  // With items A, B and a cut-off block, the new entry C gives A, B, C, block. A last block that
  // has its END line is no obstacle, and C goes after it.
  items.insert(cut_off_last ? items.end() - 1 : items.end(), std::move(entry));
}

}  // namespace

std::filesystem::path trust_list_lock_path(const std::filesystem::path& list_path) {
  auto lock = list_path;
  lock.replace_extension("pem.lock");
  return lock;
}

std::string write_trust_list(const std::vector<TrustedRoot>& entries) {
  std::string out(kHeader);
  for (const auto& entry : entries)
    append_entry(out, entry);
  return out;
}

std::string write_trust_list_items(const std::vector<TrustListItem>& items) {
  // Sized once: a list of thousands of roots is megabytes that growth would copy again.
  size_t size = std::string_view(kHeader).size();
  for (const auto& item : items) {
    const auto* entry = std::get_if<TrustedRoot>(&item);
    // The sum is only a reservation: too low a guess costs another allocation and the text stays
    // the same. The 2 covers the line feeds that the loop below may put before a raw block.
    size += entry != nullptr ? entry->pem.size() + entry->source.size() + entry->added.size() +
                                   entry->subject.size() + 160
                             : std::get<UndecodedBlock>(item).text.size() + 2;
  }
  std::string out;
  out.reserve(size);
  out += kHeader;
  for (const auto& item : items) {
    if (!out.ends_with('\n')) out += '\n';  // a block that ended the file without a line end
    if (const auto* entry = std::get_if<TrustedRoot>(&item)) {
      append_entry(out, *entry);
    } else {
      out += '\n';
      out += std::get<UndecodedBlock>(item).text;
    }
  }
  return out;
}

Status save_trust_list_file(const std::filesystem::path& path, std::string_view text,
                            const SettingsLock& lock, const SettingsEnv& env) {
  if (path.has_parent_path()) {
    TAVREN_RETURN_IF_ERROR(env.files.make_directories(path.parent_path()));
  }
  const auto temporary = temporary_list_path(path, platform::unix_nanos(env.clock.wall_now()));
  // The slow part comes first and the check of the lock directly before the replacement, so that
  // time lost while writing is covered by the check.
  Status saved = env.files.write(temporary, text);
  // A holder that stalled past the abandonment age must not put its old view back.
  if (saved.ok()) saved = lock.confirm_held();
  if (saved.ok()) saved = env.files.replace(temporary, path);
  // Runs after a failure in any of the three steps; its own result is dropped so that the caller
  // gets the first error.
  if (!saved.ok()) (void)env.files.remove(temporary);
  return saved;
}

Result<std::vector<TrustListItem>> read_trust_list_for_update(const std::filesystem::path& path,
                                                              const SettingsEnv& env) {
  const std::string what =
      fmt::format("Tavren's trust list {} could not be read", platform::path_text(path));
  auto bytes = env.files.read(path);
  if (!bytes.ok()) {
    // Only a missing file counts as an empty list; treating a denied read the same way would let
    // the next save replace the whole list with just the new entry.
    if (platform::io_error_kind(bytes.error()) == platform::IoErrorKind::NotFound) {
      return std::vector<TrustListItem>{};
    }
    return std::move(bytes).error().context(what);
  }
  if (!platform::is_valid_utf8(*bytes)) {
    return Error("stream did not contain valid UTF-8").context(what);
  }
  std::vector<TrustListItem> items = parse_trust_list_for_update(*bytes);
  warn_of_undecoded(path, items);
  return items;
}

Result<TrustAddOutcome> trust_list_add(const std::filesystem::path& path, const TrustedRoot& entry,
                                       const SettingsEnv& env) {
  TAVREN_ASSIGN_OR_RETURN(std::vector<TrustAddOutcome> outcomes,
                          trust_list_add_all(path, {entry}, env));
  // One entry in gives one outcome back, so front() exists whenever the call succeeded.
  return outcomes.front();
}

Result<std::vector<TrustAddOutcome>> trust_list_add_all(const std::filesystem::path& path,
                                                        const std::vector<TrustedRoot>& entries,
                                                        const SettingsEnv& env) {
  TAVREN_ASSIGN_OR_RETURN(SettingsLock lock,
                          acquire_settings_lock(trust_list_lock_path(path), env));
  TAVREN_ASSIGN_OR_RETURN(std::vector<TrustListItem> items, read_trust_list_for_update(path, env));
  std::unordered_set<std::string> listed;
  for (const auto& item : items) {
    if (const auto* entry = std::get_if<TrustedRoot>(&item)) listed.insert(entry->sha256);
  }
  std::vector<TrustAddOutcome> outcomes;
  outcomes.reserve(entries.size());
  bool changed = false;
  for (const TrustedRoot& entry : entries) {
    // insert both asks and records: with A listed, the entries A, B, B yield AlreadyPresent,
    // Added, AlreadyPresent.
    if (!listed.insert(entry.sha256).second) {
      outcomes.push_back(TrustAddOutcome::AlreadyPresent);
      continue;
    }
    append_new(items, entry);
    outcomes.push_back(TrustAddOutcome::Added);
    changed = true;
  }
  if (changed) {
    // A failed save returns its error in place of the outcomes, so no entry is reported as added
    // unless the file was replaced.
    TAVREN_RETURN_IF_ERROR(save_trust_list_file(path, write_trust_list_items(items), lock, env));
  }
  return outcomes;
}

Result<std::optional<TrustedRoot>> update_trust_list(const std::filesystem::path& path,
                                                     std::string_view typed,
                                                     const SettingsEnv& env) {
  const std::string digits = fingerprint_digits(typed);
  // Checked before the lock is taken, so too short an input touches no file. With no digits at
  // all, the empty prefix would match every entry.
  if (digits.size() < kMinFingerprintDigits) {
    return Error(
        fmt::format("give at least {} hex characters of the fingerprint", kMinFingerprintDigits));
  }
  TAVREN_ASSIGN_OR_RETURN(SettingsLock lock,
                          acquire_settings_lock(trust_list_lock_path(path), env));
  TAVREN_ASSIGN_OR_RETURN(std::vector<TrustListItem> items, read_trust_list_for_update(path, env));
  const std::vector<std::string> matches = distinct_matches(items, digits);
  if (matches.empty()) return std::optional<TrustedRoot>();
  if (matches.size() > 1) {
    return Error(fmt::format("{} trusted roots start with {}; give more of the fingerprint",
                             matches.size(), digits));
  }
  const auto first = std::find_if(items.begin(), items.end(), [&](const TrustListItem& item) {
    return has_fingerprint(item, matches.front());
  });
  // Copied out before erase_if, which invalidates `first`. std::get cannot throw here, because
  // has_fingerprint is true only for a TrustedRoot and the fingerprint came from these same items.
  TrustedRoot removed = std::get<TrustedRoot>(*first);
  // Duplicates go together, or the root would still be listed after its removal. Undecoded blocks
  // do not match and keep their places.
  std::erase_if(items,
                [&](const TrustListItem& item) { return has_fingerprint(item, matches.front()); });
  TAVREN_RETURN_IF_ERROR(save_trust_list_file(path, write_trust_list_items(items), lock, env));
  return std::optional<TrustedRoot>(std::move(removed));
}

Result<std::optional<TrustedRoot>> untrust_fingerprint(std::string_view typed,
                                                       const SettingsEnv& env) {
  const auto path = trust_list_path();
  if (!path) return Error(std::string(kNoConfigFolderText));
  return update_trust_list(*path, typed, env);
}

}  // namespace tavren::client_settings
