#include "client_settings/trust_list_write.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "platform/clock.hpp"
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

std::filesystem::path temporary_path(const std::filesystem::path& path, std::uint64_t nanos) {
  auto temporary = path;
  temporary.replace_extension(fmt::format("pem.{}.{}.tmp", platform::process_id(), nanos));
  return temporary;
}

void append_note(std::string& out, std::string_view key, std::string_view value,
                 bool even_when_empty) {
  const std::string cleaned = clean_comment_value(value);
  if (cleaned.empty() && !even_when_empty) return;
  out += fmt::format("# {}: {}\n", key, cleaned);
}

// The ASCII hexadecimal digits of what was typed, in lower case; nothing else counts.
std::string fingerprint_digits(std::string_view typed) {
  std::string digits;
  for (const char c : typed) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  return digits;
}

std::vector<std::string> distinct_matches(const std::vector<TrustedRoot>& entries,
                                          std::string_view digits) {
  std::vector<std::string> matches;
  for (const auto& entry : entries) {
    if (!entry.sha256.starts_with(digits)) continue;
    if (std::find(matches.begin(), matches.end(), entry.sha256) == matches.end()) {
      matches.push_back(entry.sha256);
    }
  }
  return matches;
}

}  // namespace

std::filesystem::path trust_list_lock_path(const std::filesystem::path& list_path) {
  auto lock = list_path;
  lock.replace_extension("pem.lock");
  return lock;
}

std::string write_trust_list(const std::vector<TrustedRoot>& entries) {
  std::string out(kHeader);
  for (const auto& entry : entries) {
    out += '\n';
    append_note(out, "Source", entry.source, /*even_when_empty=*/true);
    append_note(out, "Added", entry.added, false);
    append_note(out, "Subject", entry.subject, false);
    out += fmt::format("# SHA-256: {}\n", fingerprint_with_colons(entry.sha256));
    out += entry.pem;
  }
  return out;
}

Status save_trust_list_file(const std::filesystem::path& path, std::string_view text,
                            const SettingsLock& lock, const SettingsEnv& env) {
  if (path.has_parent_path()) {
    TAVREN_RETURN_IF_ERROR(env.files.make_directories(path.parent_path()));
  }
  const auto temporary = temporary_path(path, platform::unix_nanos(env.clock.wall_now()));
  Status saved = env.files.write(temporary, text);
  // A holder that stalled past the abandonment age must not put its old view back.
  if (saved.ok()) saved = lock.confirm_held();
  if (saved.ok()) saved = env.files.replace(temporary, path);
  if (!saved.ok()) (void)env.files.remove(temporary);
  return saved;
}

Result<std::vector<TrustedRoot>> read_trust_list_for_update(const std::filesystem::path& path,
                                                            const SettingsEnv& env) {
  const std::string what = fmt::format("Tavren's trust list {} could not be read", path.string());
  auto bytes = env.files.read(path);
  if (!bytes.ok()) {
    if (platform::io_error_kind(bytes.error()) == platform::IoErrorKind::NotFound) {
      return std::vector<TrustedRoot>{};
    }
    return std::move(bytes).error().context(what);
  }
  if (!platform::is_valid_utf8(*bytes)) {
    return Error("stream did not contain valid UTF-8").context(what);
  }
  return parse_trust_list_strictly(*bytes).context(what);
}

Result<TrustAddOutcome> trust_list_add(const std::filesystem::path& path, const TrustedRoot& entry,
                                       const SettingsEnv& env) {
  TAVREN_ASSIGN_OR_RETURN(SettingsLock lock,
                          acquire_settings_lock(trust_list_lock_path(path), env));
  TAVREN_ASSIGN_OR_RETURN(std::vector<TrustedRoot> entries, read_trust_list_for_update(path, env));
  const bool present = std::any_of(entries.begin(), entries.end(), [&](const TrustedRoot& listed) {
    return listed.sha256 == entry.sha256;
  });
  if (present) return TrustAddOutcome::AlreadyPresent;
  entries.push_back(entry);
  TAVREN_RETURN_IF_ERROR(save_trust_list_file(path, write_trust_list(entries), lock, env));
  return TrustAddOutcome::Added;
}

Result<std::optional<TrustedRoot>> update_trust_list(const std::filesystem::path& path,
                                                     std::string_view typed,
                                                     const SettingsEnv& env) {
  const std::string digits = fingerprint_digits(typed);
  if (digits.size() < kMinFingerprintDigits) {
    return Error(
        fmt::format("give at least {} hex characters of the fingerprint", kMinFingerprintDigits));
  }
  TAVREN_ASSIGN_OR_RETURN(SettingsLock lock,
                          acquire_settings_lock(trust_list_lock_path(path), env));
  TAVREN_ASSIGN_OR_RETURN(std::vector<TrustedRoot> entries, read_trust_list_for_update(path, env));
  const std::vector<std::string> matches = distinct_matches(entries, digits);
  if (matches.empty()) return std::optional<TrustedRoot>();
  if (matches.size() > 1) {
    return Error(fmt::format("{} trusted roots start with {}; give more of the fingerprint",
                             matches.size(), digits));
  }
  const auto first = std::find_if(entries.begin(), entries.end(), [&](const TrustedRoot& entry) {
    return entry.sha256 == matches.front();
  });
  TrustedRoot removed = *first;
  std::erase_if(entries, [&](const TrustedRoot& entry) { return entry.sha256 == matches.front(); });
  TAVREN_RETURN_IF_ERROR(save_trust_list_file(path, write_trust_list(entries), lock, env));
  return std::optional<TrustedRoot>(std::move(removed));
}

Result<std::optional<TrustedRoot>> untrust_fingerprint(std::string_view typed,
                                                       const SettingsEnv& env) {
  const auto path = trust_list_path();
  if (!path) return Error(std::string(kNoConfigFolderText));
  return update_trust_list(*path, typed, env);
}

}  // namespace tavren::client_settings
