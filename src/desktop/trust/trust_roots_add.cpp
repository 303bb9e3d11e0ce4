/*
 * Saves fetched root certificates to the user's trust list as one batch, and makes the short texts
 * that name a portal or a fingerprint in messages. The flags that add_fetched_roots returns let
 * the trust view tell a newly trusted root from one it had before.
 */
#include "desktop/trust/trust_roots_add.hpp"

#include <fmt/format.h>

#include "client_settings/trust_list.hpp"
#include "client_settings/trust_list_write.hpp"
#include "desktop/portal/web_url.hpp"
#include "platform/clock.hpp"

namespace tavren::desktop::trust {

Result<std::vector<bool>> add_fetched_roots(const FetchedRoots& roots,
                                            const client_settings::SettingsEnv& env) {
  const auto path = client_settings::trust_list_path();
  if (!path) return Error("This account has no settings folder to keep a trust list in.");
  const std::string added = rfc3339_utc(platform::unix_seconds(env.clock.wall_now()));
  std::vector<client_settings::TrustedRoot> entries;
  entries.reserve(roots.certificates.size());
  for (const FetchedCertificate& certificate : roots.certificates) {
    entries.push_back(client_settings::make_trust_entry(certificate.der, roots.source, added,
                                                        certificate.subject));
  }
  // One locked read and one rewrite for the whole set, however many certificates it holds.
  TAVREN_ASSIGN_OR_RETURN(
      const std::vector<client_settings::TrustAddOutcome> outcomes,
      client_settings::trust_list_add_all(*path, entries, env),
      Folded{fmt::format("Could not save the trust list at {}", path->string())});
  // The outcomes become plain flags, so callers need not know TrustAddOutcome: a set whose second
  // certificate is the one already listed gives {false, true}.
  std::vector<bool> already_present;
  already_present.reserve(outcomes.size());
  for (const auto outcome : outcomes)
    already_present.push_back(outcome == client_settings::TrustAddOutcome::AlreadyPresent);
  return already_present;
}

std::string portal_host_text(std::string_view source) {
  auto url = portal::parse_web_url(source);
  if (url.ok() && url->scheme == "https" && url->host && !url->host->empty()) return *url->host;
  return std::string(source);
}

std::string fingerprint_text(std::string_view sha256) {
  constexpr std::size_t kShortBytes = 8;
  // Each byte is two hex digits, so 8 bytes are the first 16 characters; substr stops at the end
  // of a shorter text instead of failing.
  return client_settings::fingerprint_with_colons(sha256.substr(0, 2 * kShortBytes));
}

}  // namespace tavren::desktop::trust
