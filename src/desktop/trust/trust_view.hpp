#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client_settings/settings_files.hpp"
#include "client_settings/trust_list.hpp"
#include "desktop/trust/root_certificates.hpp"
#include "desktop/trust/root_fetch.hpp"
#include "desktop/trust/trust_command_line.hpp"
#include "desktop/trust/window_trust_list.hpp"
#include "platform/background_jobs.hpp"

namespace tavren::desktop::trust {

// A line the window shows: a confirmation, or a problem.
struct TrustNotice {
  std::string text;
  bool problem = false;

  bool operator==(const TrustNotice&) const = default;
};

// The answer of one fetch on its worker thread; it comes exactly once, or the worker is
// gone without one.
using PendingRootFetch = platform::JobResult<Result<FetchedRoots>>;

// The window's trust fields.
struct TrustView {
  // The fetches' threads, joined when the view goes. First, so that it is destroyed last.
  platform::BackgroundJobs jobs;
  std::optional<PendingRootFetch> tab_fetch;  // started from the Deployments tab
  // The signed-in portal's address and its fetch.
  std::optional<std::pair<std::string, PendingRootFetch>> signed_in_fetch;
  std::string typed_address;
  std::optional<FetchedRoots> prompt_roots;  // waiting for the user's confirmation
  std::optional<TrustNotice> tab_notice;
  std::optional<std::string> pending_removal;  // a full fingerprint awaiting confirmation
  // Absent: the list is read again when next drawn. Every view reads it through
  // cached_trust_list, so that the first to draw cannot hide a problem from the others.
  std::optional<WindowTrustList> trust_list_cache;
  std::optional<TrustNotice> signed_in_notice;
  std::set<std::string> attempted_portals;  // only grows during a run
  bool prompt_opened = false;               // a result was just put in the prompt
};

// What the operations fetch and write with: the real fetch and files by default.
struct TrustViewEnv {
  RootFetcher fetch = [](std::string_view typed) { return fetch_deployment_root(typed); };
  client_settings::SettingsEnv settings;
};

// The list the views draw from, read when the cache is absent; a read that fails is logged
// once, as a warning.
const WindowTrustList& cached_trust_list(TrustView& view);

// All on the window's thread, none waits: a fetch runs on a worker thread of its own, which
// the view joins once it has ended.

// Starts fetching the typed address unless a tab fetch is pending.
void spawn_trust_fetch(TrustView& view, const TrustViewEnv& env = {});
// Collects the tab fetch's answer if it came; true while it is still pending.
bool poll_trust_fetch(TrustView& view);
// The prompt's confirmation: trusts the roots it shows.
void trust_fetched_roots(TrustView& view, const TrustViewEnv& env = {});
// Removes the root with this full fingerprint.
void remove_trusted_root(TrustView& view, std::string_view fingerprint,
                         const TrustViewEnv& env = {});
// Starts fetching the signed-in portal's root, once per address and run.
void spawn_signed_in_root_fetch(TrustView& view, std::string_view portal,
                                const TrustViewEnv& env = {});
// Adds the signed-in portal's root when its fetch has answered; true while it is pending.
bool add_signed_in_root(TrustView& view, const TrustViewEnv& env = {});

}  // namespace tavren::desktop::trust
