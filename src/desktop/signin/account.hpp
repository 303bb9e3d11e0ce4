#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/portal/portal_types.hpp"
#include "desktop/signin/account_portal.hpp"
#include "desktop/signin/browser_sign_in.hpp"
#include "desktop/signin/keeper.hpp"
#include "platform/background_jobs.hpp"
#include "platform/clock.hpp"
#include "platform/unbounded_queue.hpp"

// The launcher's one signed-in identity and everything that hangs off it. Used only on the
// window's thread; every portal request runs on a thread of its own and its one result is
// collected, without waiting, by `poll_account` once a frame. The account joins those
// threads: the ended ones as it goes, the rest (stopped first) when it is destroyed.
namespace tavren::desktop::signin {

using MonotonicInstant = std::chrono::steady_clock::time_point;

// The saved connection a connect was pressed on: where its notices go, and its tenant
// (trimmed; empty means any tenant).
struct SavedEntry {
  std::string id;
  std::string tenant;

  friend bool operator==(const SavedEntry&, const SavedEntry&) = default;
};

struct ConnectRequest {
  std::string host;  // the portal's name of the desktop
  std::string display_name;
  std::optional<SavedEntry> entry;  // none: problems go to the account notice

  friend bool operator==(const ConnectRequest&, const ConnectRequest&) = default;
};

ConnectRequest new_connect_request(std::string_view entry_id, std::string_view tenant,
                                   std::string_view host, std::string_view display_name);

struct OpenTicketLink {
  std::string link;
  ConnectRequest request;
  friend bool operator==(const OpenTicketLink&, const OpenTicketLink&) = default;
};
struct OpenDcvLink {
  std::string link;
  ConnectRequest request;
  friend bool operator==(const OpenDcvLink&, const OpenDcvLink&) = default;
};
struct EntryNotice {
  std::string entry_id;
  std::string text;
  bool problem = false;
  friend bool operator==(const EntryNotice&, const EntryNotice&) = default;
};
using AccountOutcome = std::variant<OpenTicketLink, OpenDcvLink, EntryNotice>;

struct AccountNotice {
  std::string text;
  bool problem = false;  // the user must act
  friend bool operator==(const AccountNotice&, const AccountNotice&) = default;
};

struct SignInAttempt {
  platform::JobResult<Result<portal::SignedIn>> result;
  std::string code;    // the confirmation code the portal's page shows too
  std::string portal;  // being signed in to
  CancelFlag cancel;   // the sign-in wait panel's Cancel sets it
};

struct KeeperLink {
  UnboundedQueue<StopKeeper>::Sender stop;  // never sent on: dropping it stops the keeper
  UnboundedQueue<KeeperMessage>::Receiver messages;
};

struct ConnectInFlight {
  ConnectRequest request;
  platform::JobResult<Result<portal::ConnectTarget>> result;
};

struct PendingConnect {
  ConnectRequest request;
  std::string portal;  // normalised
};

struct Account {
  // The portal workers and the keeper. First, so that it is destroyed last: by then every
  // channel and flag the threads wait on has been let go.
  platform::BackgroundJobs jobs;
  std::optional<portal::SignedIn> signed_in;
  std::optional<SignInAttempt> attempt;
  std::optional<platform::JobResult<Result<std::vector<portal::Desktop>>>> list_task;
  std::optional<KeeperLink> keeper;
  std::optional<ConnectInFlight> connecting;
  std::optional<PendingConnect> pending_connect;
  std::vector<AccountOutcome> outcomes;
  std::optional<std::vector<portal::Desktop>> desktops;
  // Counts every change of `desktops`, so what is built from the list can tell it is new.
  std::uint64_t desktops_generation = 0;
  std::optional<AccountNotice> notice;
  std::optional<std::string> list_error;
  KeeperPolicy policy;
  std::optional<MonotonicInstant> last_list_request;
  std::shared_ptr<AccountPortal> portal;
  WakeCallable wake;
  bool list_quiet = false;
  // Where the account reads the time, and the keeper's clock and wait; tests put in their own.
  const platform::Clock* clock = &platform::system_clock();
  std::shared_ptr<KeeperTime> keeper_time = shared_real_keeper_time();
};

// Signed out, nothing running, the product's policy, the HTTPS portal, a wake that does
// nothing.
Account create_account();
Account create_account(std::shared_ptr<AccountPortal> portal);

void start_sign_in(Account& account, std::string_view portal);
// Collects what the workers finished, in a fixed order; notices come before opens.
std::vector<AccountOutcome> poll_account(Account& account);
void request_desktop_list(Account& account, bool quiet, MonotonicInstant now);
// The next automatic list refresh falls due no later than `delay` from now.
void schedule_wake(Account& account, std::chrono::milliseconds delay, MonotonicInstant now);
// A saved entry's connect: one at a time, signing in to the entry's portal first when needed.
void connect_through_portal(Account& account, std::string_view entry_portal,
                            ConnectRequest request);
void start_portal_connect(Account& account, ConnectRequest request);
void sign_out(Account& account);
// Waits at most the policy's close wait for the portal to hear of it.
void sign_out_on_close(Account& account);

}  // namespace tavren::desktop::signin
