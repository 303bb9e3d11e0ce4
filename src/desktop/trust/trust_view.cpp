/*
 * Runs the window's trust work as two flows that share one TrustView. In the tab,
 * spawn_trust_fetch starts a fetch, repeated calls of poll_trust_fetch move its answer into the
 * prompt, and trust_fetched_roots saves what the prompt held. For the signed-in portal,
 * spawn_signed_in_root_fetch starts the fetch and add_signed_in_root saves the answer with no
 * prompt in between. Outcomes end as notices in the view, and the functions that may change the
 * list on disk drop trust_list_cache, so that the next cached_trust_list reads the file again.
 */
#include "desktop/trust/trust_view.hpp"

#include <fmt/format.h>

#include "client_settings/trust_list_write.hpp"
#include "desktop/trust/root_fetch.hpp"
#include "desktop/trust/trust_roots_add.hpp"
#include "env/log.hpp"

namespace tavren::desktop::trust {
namespace {

constexpr std::string_view kNoAnswer = "The fetch stopped without an answer.";

// Runs the fetch on a thread of its own; if the window drops the receiving end first, the
// answer is discarded. A fetch that throws, or cannot start, reads as one without an answer.
PendingRootFetch start_fetch(TrustView& view, std::string address, const RootFetcher& fetch) {
  // The job owns its copies of the address and the fetcher, since the user may edit typed_address,
  // and the caller's TrustViewEnv may be gone, while the thread still runs.
  auto started = view.jobs.start<Result<FetchedRoots>>(
      [address = std::move(address), fetch] { return fetch(address); });
  if (!started.ok()) {
    log::warn(log::kTrustTarget, "trust: could not start a root fetch",
              {{"error", started.error().message()}});
    // The caller stores this like a running fetch, and its next poll finds it Gone; a failed start
    // so reaches the user through the same notice as a lost answer.
    return PendingRootFetch::never_ran();
  }
  return std::move(started).value();
}

// Pending means ask again later, Gone that no answer will come, and Answered that `answer` was
// filled, with roots or with the fetch's own error.
enum class Collected { Pending, Gone, Answered };

// Takes the answer without waiting, and joins the fetches that have ended.
Collected collect(TrustView& view, PendingRootFetch& pending,
                  std::optional<Result<FetchedRoots>>& answer) {
  auto got = pending.poll();
  // Reaping on each poll, even while this fetch is pending, also joins an ended thread of the
  // other flow, as both share `jobs`.
  view.jobs.reap();
  if (got.running()) return Collected::Pending;
  if (!got.answer) return Collected::Gone;
  answer = std::move(got.answer);
  return Collected::Answered;
}

// An empty vector counts as all present. With one flag per certificate, signed_in_added therefore
// returns early for an empty set and does not reach its front() call.
bool all_present(const std::vector<bool>& present) {
  for (const bool p : present) {
    if (!p) return false;
  }
  return true;
}

// The log gets the portal's full address, the notice the shorter `name`; the notice is marked as a
// problem.
void signed_in_failed(TrustView& view, const std::string& portal, const std::string& name,
                      const std::string& sentence) {
  log::warn(log::kTrustTarget, "trust: could not add the signed-in portal's root",
            {{"portal", portal}, {"error", sentence}});
  view.signed_in_notice =
      TrustNotice{fmt::format("Tavren could not add {}'s root: {}", name, sentence), true};
}

void signed_in_added(TrustView& view, const std::string& portal, const std::string& name,
                     const FetchedRoots& roots, const std::vector<bool>& present) {
  if (all_present(present)) {
    log::info(log::kTrustTarget, "trust: this portal's root was already trusted",
              {{"portal", portal}});
    view.signed_in_notice = TrustNotice{fmt::format("Tavren already trusts {}'s root.", name)};
    return;
  }
  for (const FetchedCertificate& certificate : roots.certificates) {
    log::info(log::kTrustTarget, "trust: added the signed-in portal's root to Tavren's trust list",
              {{"portal", portal},
               {"subject", certificate.subject},
               {"sha256", client_settings::fingerprint_with_colons(certificate.sha256)}});
  }
  // The notice has room for one certificate, so it names the first with its shortened fingerprint;
  // the log lines above hold the subject and whole fingerprint of each.
  const FetchedCertificate& first = roots.certificates.front();
  view.signed_in_notice = TrustNotice{fmt::format("Tavren now trusts {}'s root ({}, {}).", name,
                                                  first.subject, fingerprint_text(first.sha256))};
}

}  // namespace

const WindowTrustList& cached_trust_list(TrustView& view) {
  if (!view.trust_list_cache) {
    // A failed read is cached as well, with its problem, so redrawing neither reads the file again
    // nor repeats the warning until something resets the cache.
    view.trust_list_cache = read_window_trust_list();
    if (view.trust_list_cache->problem) {
      log::warn(log::kTrustListTarget,
                "Tavren's trust list could not be read, so nothing in it is trusted this time",
                {{"error", *view.trust_list_cache->problem}});
    }
  }
  // The reference points into the cache: do not keep it across trust_fetched_roots,
  // remove_trusted_root or add_signed_in_root, which may destroy the list it refers to.
  return *view.trust_list_cache;
}

void spawn_trust_fetch(TrustView& view, const TrustViewEnv& env) {
  if (view.tab_fetch) return;
  // The previous result goes before the new fetch starts, so that a user cannot confirm roots
  // fetched for an earlier address while this one is pending.
  view.tab_notice.reset();
  view.prompt_roots.reset();
  view.tab_fetch = start_fetch(view, view.typed_address, env.fetch);
}

bool poll_trust_fetch(TrustView& view) {
  if (!view.tab_fetch) return false;
  std::optional<Result<FetchedRoots>> answer;
  const Collected collected = collect(view, *view.tab_fetch, answer);
  if (collected == Collected::Pending) return true;
  // Cleared for a lost answer and an error too, since spawn_trust_fetch refuses to start while
  // tab_fetch is set. The answer already sits in the local variable.
  view.tab_fetch.reset();
  if (collected == Collected::Gone) {
    view.tab_notice = TrustNotice{"The fetch stopped without an answer. Try again.", true};
  } else if (!answer->ok()) {
    view.tab_notice = TrustNotice{answer->error().message(), true};
  } else {
    view.prompt_roots = std::move(*answer).value();
    view.prompt_opened = true;
  }
  return false;
}

void trust_fetched_roots(TrustView& view, const TrustViewEnv& env) {
  if (!view.prompt_roots) return;
  // The roots are moved out and the prompt emptied before the save, so a second confirmation of
  // the same prompt returns at the test above.
  const FetchedRoots roots = std::move(*view.prompt_roots);
  view.prompt_roots.reset();
  auto present = add_fetched_roots(roots, env.settings);
  const std::string host = portal_host_text(roots.source);
  if (!present.ok()) {
    view.tab_notice = TrustNotice{present.error().message(), true};
  } else if (all_present(*present)) {
    view.tab_notice = TrustNotice{fmt::format("Tavren already trusted {}.", host)};
  } else {
    view.tab_notice = TrustNotice{
        fmt::format("Tavren now trusts {}. New sessions to that deployment will use it.", host)};
  }
  // Dropped whatever the outcome, as the cache may no longer match the file.
  view.trust_list_cache.reset();
  view.typed_address.clear();
}

void remove_trusted_root(TrustView& view, std::string_view fingerprint, const TrustViewEnv& env) {
  view.pending_removal.reset();
  auto removed = client_settings::untrust_fingerprint(fingerprint, env.settings);
  // There are three outcomes: an error when the list could not be changed, an empty optional when
  // no entry had this fingerprint, and otherwise the removed entry, whose source gives the host
  // for the notice.
  if (!removed.ok()) {
    view.tab_notice = TrustNotice{
        fmt::format("Could not change the trust list: {}", removed.error().full()), true};
  } else if (!removed->has_value()) {
    view.tab_notice = TrustNotice{"That root was already gone."};
  } else {
    view.tab_notice = TrustNotice{
        fmt::format("Tavren no longer trusts {}.", portal_host_text((*removed)->source))};
  }
  view.trust_list_cache.reset();
}

void spawn_signed_in_root_fetch(TrustView& view, std::string_view portal, const TrustViewEnv& env) {
  if (view.signed_in_fetch) return;
  // The address is marked before the fetch has succeeded, so a failed one is not retried during
  // this run. The pending test must stay above this line: a portal turned away because another
  // fetch is running is then left unmarked and can be tried later.
  if (!view.attempted_portals.emplace(portal).second) return;
  view.signed_in_fetch.emplace(std::string(portal),
                               start_fetch(view, std::string(portal), env.fetch));
  view.signed_in_notice.reset();
}

bool add_signed_in_root(TrustView& view, const TrustViewEnv& env) {
  if (!view.signed_in_fetch) return false;
  auto& [portal, pending] = *view.signed_in_fetch;
  std::optional<Result<FetchedRoots>> answer;
  const Collected collected = collect(view, pending, answer);
  if (collected == Collected::Pending) return true;
  // `portal` and `pending` are references into signed_in_fetch, so the address has to be moved out
  // before the reset below destroys both.
  const std::string address = std::move(portal);
  view.signed_in_fetch.reset();
  const std::string name = portal_host_text(address) + "/ca.pem";
  // The order of the tests matters: an answer exists only when the fetch is not Gone, its roots
  // only when it is ok, and the save runs only then. `present` stays in scope for the last branch.
  if (collected == Collected::Gone) {
    signed_in_failed(view, address, name, std::string(kNoAnswer));
  } else if (!answer->ok()) {
    signed_in_failed(view, address, name, answer->error().message());
  } else if (auto present = add_fetched_roots(**answer, env.settings); !present.ok()) {
    signed_in_failed(view, address, name, present.error().message());
  } else {
    signed_in_added(view, address, name, **answer, *present);
  }
  view.trust_list_cache.reset();
  return false;
}

}  // namespace tavren::desktop::trust
