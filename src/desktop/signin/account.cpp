/*
 * Holds one portal sign-in and runs its browser sign-in, renewal, desktop list, connects and
 * sign-out on background jobs. The start functions hand a worker its own copies of what it needs
 * and keep the result in the Account; poll_account later collects finished results, updates the
 * state and returns notices and links to open. A saved entry's connect enters through
 * connect_through_portal, which either asks the portal at once or parks the request in
 * pending_connect until poll_attempt sees the sign-in end. Dropping an identity goes through
 * forget_sign_in, and request_desktop_list and start_portal_connect do nothing without one.
 */
#include "desktop/signin/account.hpp"

#include <stop_token>
#include <utility>

#include <fmt/format.h>

#include "desktop/portal/portal_address.hpp"
#include "desktop/signin/account_texts.hpp"
#include "env/log.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::signin {
namespace {

using portal::PortalError;
using portal::SignedIn;

// Linux keeps 15 characters of a thread's name.
constexpr const char* kKeeperThreadName = "tavren-keeper";

constexpr std::string_view kSignInEnded = "Your sign-in has ended. Sign in again.";

// Starts one unnamed worker for one request. A worker that cannot start reads as one that
// ended without an answer.
template <typename T, typename Work>
platform::JobResult<T> start_worker(Account& account, Work work) {
  // A failed start becomes never_ran, so callers need no error path of their own: poll_attempt and
  // poll_connect report it as stopped without an answer, and poll_list lets it pass in silence.
  auto started = account.jobs.start<T>(std::move(work));
  if (!started.ok()) return platform::JobResult<T>::never_ran();
  return std::move(started).value();
}

std::uint64_t now_unix_ms(const Account& account) {
  return platform::unix_millis(account.clock->wall_now());
}

// Queues the notice in account.outcomes, so it reaches the caller with the return value of the
// next poll_account, or of the one now running.
void push_notice(Account& account, std::string entry_id, std::string text, bool problem) {
  account.outcomes.emplace_back(EntryNotice{std::move(entry_id), std::move(text), problem});
}

void set_notice(Account& account, std::string text, bool problem) {
  account.notice = AccountNotice{std::move(text), problem};
}

// Resetting keeper drops its stop sender, which ends the renewal thread, and resetting list_task
// discards a late answer that belongs to the old identity. The notice, a sign-in attempt, a
// connect in flight and pending_connect stay untouched; signed_in_now counts on that, since it
// sets its notice before this call and continues the pending connect after it.
void forget_sign_in(Account& account) {
  account.signed_in.reset();
  account.keeper.reset();
  account.list_task.reset();
  account.desktops.reset();
  ++account.desktops_generation;
  account.last_list_request.reset();
  account.list_error.reset();
}

void fail_pending_connect(Account& account, std::string_view reason) {
  auto pending = std::exchange(account.pending_connect, std::nullopt);
  if (pending && pending->request.entry) {
    push_notice(account, pending->request.entry->id, fmt::format("Not connected. {}", reason),
                true);
  }
}

platform::JobResult<bool> start_sign_out(Account& account, SignedIn identity, bool closing) {
  return start_worker<bool>(account,
                            [portal = account.portal, identity = std::move(identity), closing] {
                              portal->sign_out(identity, closing);
                              return true;
                            });
}

std::string tenant_notice(std::string_view entry_tenant, const SignedIn& identity) {
  return fmt::format(
      "This entry is in {0}, and Tavren is signed in to {1} for {2}. Sign out there and here, "
      "then connect again and sign in as someone in {0}.",
      entry_tenant, portal_label(identity.portal), identity.tenant);
}

// The comparison is exact, so "north" and "North" differ, while an empty entry tenant matches
// whatever the identity has.
bool tenant_differs(const ConnectRequest& request, const SignedIn& identity) {
  return request.entry && !request.entry->tenant.empty() &&
         request.entry->tenant != identity.tenant;
}

// Signed in to that portal in the entry's tenant: the connect goes ahead at once.
void connect_signed_in(Account& account, ConnectRequest request) {
  const SignedIn& identity = *account.signed_in;
  if (tenant_differs(request, identity)) {
    push_notice(account, request.entry->id, tenant_notice(request.entry->tenant, identity), true);
    return;
  }
  push_notice(
      account, request.entry->id,
      fmt::format("Asking {} for {}...", portal_label(identity.portal), request.display_name),
      false);
  start_portal_connect(account, std::move(request));
}

// Gives the keeper its own copy of the identity; renewed ones come back as messages that
// poll_keeper applies. The account keeps the other ends of both queues in KeeperLink.
void start_keeper(Account& account, const SignedIn& identity) {
  auto [stop_sender, stop_receiver] = UnboundedQueue<StopKeeper>::make();
  auto [message_sender, message_receiver] = UnboundedQueue<KeeperMessage>::make();
  // Dropping the stop sender ends the keeper; so does the account's own stop of its jobs.
  auto started = account.jobs.start<bool>(
      [portal = std::shared_ptr<portal::PortalApi>(account.portal), identity,
       policy = account.policy, stop = std::move(stop_receiver),
       messages = std::move(message_sender), wake = account.wake,
       time = account.keeper_time](std::stop_token stopped) mutable {
        stop.close_on(std::move(stopped));
        keep_sign_in_renewed(std::move(portal), std::move(identity), policy, std::move(stop),
                             std::move(messages), std::move(wake), *time);
        return true;
      },
      kKeeperThreadName);
  // Not fatal: the user stays signed in, but nothing renews the identity, so once expires_unix_ms
  // has passed connect_through_portal starts a new sign-in.
  if (!started.ok()) {
    log::warn(log::kAccountTarget, "sign-in: could not start keeping it renewed",
              {{"error", started.error().message()}});
    return;
  }
  account.keeper = KeeperLink{std::move(stop_sender), std::move(message_receiver)};
}

// Called once signed_in is set, which it dereferences when a request is pending. Taking the
// request out first means it is tried once, and one that waited for another portal is dropped.
void continue_pending_connect(Account& account) {
  auto pending = std::exchange(account.pending_connect, std::nullopt);
  if (!pending || pending->portal != account.signed_in->portal) return;
  if (!pending->request.entry) {
    start_portal_connect(account, std::move(pending->request));
    return;
  }
  connect_signed_in(account, std::move(pending->request));
}

// The order matters. forget_sign_in must run before the keeper starts and signed_in is stored, or
// it would clear both; start_keeper copies identity before it is moved from; the list and the
// pending connect both need signed_in.
void signed_in_now(Account& account, SignedIn identity) {
  set_notice(account, fmt::format("Signed in to {} as {}.", identity.portal, identity.subject),
             false);
  forget_sign_in(account);
  start_keeper(account, identity);
  account.signed_in = std::move(identity);
  request_desktop_list(account, false, account.clock->monotonic_now());
  continue_pending_connect(account);
}

void sign_in_failed(Account& account, std::string text) {
  // This reads text through a view, so it has to come before the move below.
  fail_pending_connect(account, text);
  set_notice(account, std::move(text), true);
}

void poll_attempt(Account& account) {
  if (!account.attempt) return;
  auto got = account.attempt->result.poll();
  if (got.running()) return;
  account.attempt.reset();
  if (!got.answer) {
    return sign_in_failed(account, "Signing in stopped without an answer. Try again.");
  }
  if (!got.answer->ok()) return sign_in_failed(account, got.answer->error().message());
  signed_in_now(account, std::move(*got.answer).value());
}

void poll_keeper(Account& account) {
  if (!account.keeper) return;
  for (;;) {
    auto got = account.keeper->messages.try_receive();
    if (!got) return;
    if (got->kind == KeeperMessage::Kind::Ended) {
      // forget_sign_in destroys the queue being read, so the loop must return here rather than try
      // another receive.
      forget_sign_in(account);
      set_notice(account, std::move(got->sentence), true);
      return;
    }
    if (account.signed_in && account.signed_in->portal == got->identity.portal) {
      account.signed_in = std::move(got->identity);
    }
  }
}

void poll_list(Account& account) {
  if (!account.list_task) return;
  auto got = account.list_task->poll();
  if (got.running()) return;
  account.list_task.reset();
  if (!got.answer) return;
  if (got.answer->ok()) {
    account.desktops = std::move(*got.answer).value();
    ++account.desktops_generation;
    account.list_error.reset();
    return;
  }
  const PortalError error = portal::portal_error_of(got.answer->error());
  if (error.kind == PortalError::Kind::SignedOut) {
    forget_sign_in(account);
    set_notice(account, std::string(kSignInEnded), true);
  } else if (account.list_quiet) {
    // A quiet request keeps its problem in list_error, which a later good list clears; one that
    // was not quiet, such as the first after a sign-in, sets the account notice.
    account.list_error = error.message;
  } else {
    set_notice(account, error.message, true);
  }
}

// A connect's problem goes under its saved entry, or to the account notice without one.
void connect_problem(Account& account, const ConnectRequest& request, std::string text) {
  if (request.entry) {
    push_notice(account, request.entry->id, std::move(text), true);
  } else {
    set_notice(account, std::move(text), true);
  }
}

void poll_connect(Account& account, std::vector<AccountOutcome>& opens) {
  if (!account.connecting) return;
  auto got = account.connecting->result.poll();
  if (got.running()) return;
  // Moved out before connecting is reset, because the outcomes below still need the request.
  ConnectRequest request = std::move(account.connecting->request);
  account.connecting.reset();
  if (!got.answer) {
    return connect_problem(account, request, "Connect stopped without an answer. Try again.");
  }
  if (got.answer->ok()) {
    portal::ConnectTarget target = std::move(*got.answer).value();
    if (target.kind == portal::ConnectTarget::Kind::TicketLink) {
      opens.emplace_back(OpenTicketLink{std::move(target.link), std::move(request)});
    } else {
      opens.emplace_back(OpenDcvLink{std::move(target.link), std::move(request)});
    }
    return;
  }
  const PortalError error = portal::portal_error_of(got.answer->error());
  if (error.kind == PortalError::Kind::SignedOut) {
    // With the identity gone, the next Connect on the entry finds no signed_in and begins a
    // sign-in; this request is not retried by itself.
    forget_sign_in(account);
    if (request.entry) {
      push_notice(account, request.entry->id,
                  "Your sign-in had ended. Press Connect again to sign in.", true);
    } else {
      set_notice(account, std::string(kSignInEnded), true);
    }
    return;
  }
  connect_problem(account, request, error.message);
}

}  // namespace

// The tenant is trimmed here so that spaces around it cannot make tenant_differs report a
// mismatch; a tenant of spaces alone becomes empty.
ConnectRequest new_connect_request(std::string_view entry_id, std::string_view tenant,
                                   std::string_view host, std::string_view display_name) {
  return ConnectRequest{
      std::string(host), std::string(display_name),
      SavedEntry{std::string(entry_id), std::string(platform::trim_unicode_space(tenant))}};
}

Account create_account() {
  return create_account(std::make_shared<HttpsAccountPortal>());
}

Account create_account(std::shared_ptr<AccountPortal> portal) {
  Account account;
  account.portal = std::move(portal);
  account.wake = std::make_shared<const std::function<void()>>([] {});
  return account;
}

void start_sign_in(Account& account, std::string_view portal_address) {
  const std::string address(portal_address);
  CancelFlag cancel = new_cancel_flag();
  auto pkce = new_pkce();
  if (!pkce.ok()) {
    // Reported like any failed sign-in, on the next poll.
    auto failed = platform::JobResult<Result<SignedIn>>::answered(
        std::move(pkce).error().fold("Tavren could not start signing in"));
    // Stored already answered. connect_through_portal sets pending_connect after this call
    // returns, so reporting on the next poll lets the failure reach that entry too.
    account.attempt = SignInAttempt{std::move(failed), "", address, std::move(cancel)};
    return;
  }
  std::string code = confirmation_code(pkce->challenge);
  set_notice(account,
             fmt::format("Your browser opened at the portal. Sign in there, and press Allow only "
                         "if the page shows {}. Then come back here.",
                         code),
             false);
  // The account's own stop of its jobs cancels the sign-in like the Cancel button.
  auto receiver = start_worker<Result<SignedIn>>(
      account, [portal = account.portal, address, pkce = std::move(pkce).value(),
                cancel](std::stop_token stop) {
        // Refers to the closure's own copy of cancel, which outlives this callback. The flag
        // behind it is the one stored in the attempt, so either side can set it.
        std::stop_callback cancel_on_stop(stop, [&cancel] { cancel->store(true); });
        return portal->sign_in(address, pkce, cancel);
      });
  account.attempt = SignInAttempt{std::move(receiver), std::move(code), address, std::move(cancel)};
}

std::vector<AccountOutcome> poll_account(Account& account) {
  std::vector<AccountOutcome> opens;
  // The attempt comes first, so a sign-in that has just ended has its keeper, list and pending
  // connect started before the other polls look at them.
  poll_attempt(account);
  poll_keeper(account);
  poll_list(account);
  poll_connect(account, opens);
  account.jobs.reap();
  std::vector<AccountOutcome> outcomes = std::exchange(account.outcomes, {});
  for (AccountOutcome& open : opens)
    outcomes.push_back(std::move(open));
  return outcomes;
}

void request_desktop_list(Account& account, bool quiet, MonotonicInstant now) {
  if (account.list_task || !account.signed_in) return;
  account.list_task = start_worker<Result<std::vector<portal::Desktop>>>(
      account, [portal = account.portal, identity = *account.signed_in] {
        return portal->list_hosts(identity);
      });
  account.last_list_request = now;
  account.list_quiet = quiet;
}

void schedule_wake(Account& account, std::chrono::milliseconds delay, MonotonicInstant now) {
  // Backdates last_list_request so that adding list_refresh to it gives now plus delay. With a
  // refresh of 60 s and a delay of 5 s, back is 55 s and the candidate lies 55 s ago. A delay as
  // long as the refresh or longer leaves the candidate at now.
  const auto back = account.policy.list_refresh - delay;
  MonotonicInstant candidate = now;
  if (back.count() > 0 && now.time_since_epoch() >= back) candidate = now - back;
  // Only an earlier time is taken, so a refresh that is due sooner is not put off.
  if (!account.last_list_request || candidate < *account.last_list_request) {
    account.last_list_request = candidate;
  }
}

void connect_through_portal(Account& account, std::string_view entry_portal,
                            ConnectRequest request) {
  if (!request.entry) return start_portal_connect(account, std::move(request));
  const std::string entry_id = request.entry->id;
  auto normalised = portal::validate_portal_address(entry_portal);
  if (!normalised.ok()) return push_notice(account, entry_id, normalised.error().message(), true);
  if (account.connecting) {
    return push_notice(account, entry_id,
                       "Tavren is connecting to another desktop. Try again in a moment.", true);
  }
  // An expiry equal to now already counts as ended. An expired identity, or one at another portal,
  // goes on to the sign-in steps below, where it is signed out unless an attempt is already
  // running.
  if (account.signed_in && account.signed_in->portal == *normalised &&
      now_unix_ms(account) < account.signed_in->expires_unix_ms) {
    return connect_signed_in(account, std::move(request));
  }
  if (!account.attempt) {
    if (account.signed_in) sign_out(account);
    start_sign_in(account, *normalised);
  } else if (account.attempt->portal != *normalised) {
    return push_notice(account, entry_id,
                       fmt::format("Tavren is signing in to {} now. Finish or cancel that, then "
                                   "connect again.",
                                   portal_label(account.attempt->portal)),
                       true);
  }
  // Only one request can wait. Pressing Connect again on the same entry replaces its request
  // without this notice, while another entry is told that it lost its place.
  auto previous = std::exchange(account.pending_connect, std::nullopt);
  if (previous && previous->request.entry && previous->request.entry->id != entry_id) {
    push_notice(account, previous->request.entry->id,
                "Not connected. Connect was pressed on another entry while Tavren was signing in.",
                true);
  }
  push_notice(account, entry_id,
              fmt::format("Signing in to {} first. Finish in your browser, and {} opens after.",
                          portal_label(*normalised), request.display_name),
              false);
  account.pending_connect = PendingConnect{std::move(request), *normalised};
}

void start_portal_connect(Account& account, ConnectRequest request) {
  // Returns without a notice while a connect is running or with nobody signed in.
  if (account.connecting || !account.signed_in) return;
  if (!request.entry) account.notice.reset();
  auto receiver = start_worker<Result<portal::ConnectTarget>>(
      account, [portal = account.portal, identity = *account.signed_in, host = request.host] {
        return portal->connect(identity, host);
      });
  account.connecting = ConnectInFlight{std::move(request), std::move(receiver)};
}

void sign_out(Account& account) {
  // Copied before forget_sign_in empties signed_in, because the portal still has to be told.
  std::optional<SignedIn> identity = account.signed_in;
  forget_sign_in(account);
  // Dropping the result means that a link the portal may still answer with is not opened.
  account.connecting.reset();
  account.pending_connect.reset();
  if (!identity) {
    account.notice.reset();
    return;
  }
  set_notice(account,
             fmt::format("Tavren is signed out of {}. Your browser is still signed in there; sign "
                         "out on the portal to end that too.",
                         identity->portal),
             false);
  (void)start_sign_out(account, std::move(*identity), false);
}

void sign_out_on_close(Account& account) {
  if (!account.signed_in) return;
  SignedIn identity = *account.signed_in;
  forget_sign_in(account);
  // Unlike sign_out, this keeps the result and waits on it, giving the request time to go out
  // before the program ends; a wait that runs out is ignored.
  platform::JobResult<bool> done = start_sign_out(account, std::move(identity), true);
  (void)done.wait_for(account.policy.close_wait);
}

}  // namespace tavren::desktop::signin
