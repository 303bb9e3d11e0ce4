#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "desktop/portal/portal_api.hpp"
#include "desktop/portal/portal_types.hpp"
#include "platform/unbounded_queue.hpp"

namespace tavren::desktop::signin {

using std::chrono::milliseconds;

// The account's timings; the first four are the keeper's.
struct KeeperPolicy {
  milliseconds min_token_age{30'000};   // before a token is renewed
  milliseconds first_retry{15'000};     // after the first failed renewal
  milliseconds longest_retry{120'000};  // however many renewals failed
  milliseconds longest_sleep{15'000};   // so a changed clock or a sleep is seen soon
  milliseconds list_refresh{30'000};    // between automatic desktop list requests
  milliseconds close_wait{2'000};       // for the sign-out while the window closes
};

// From the keeper to the account: a renewed identity, or the end with one sentence.
struct KeeperMessage {
  enum class Kind { Renewed, Ended };
  Kind kind = Kind::Renewed;
  portal::SignedIn identity;  // for Renewed
  std::string sentence;       // for Ended
};

// Nothing is ever sent: the account stops the keeper by dropping its end.
struct StopKeeper {};

struct RenewalDue {
  enum class Kind { RenewAt, EndAt };
  std::uint64_t at_unix_ms = 0;
  Kind kind = Kind::RenewAt;

  friend bool operator==(const RenewalDue&, const RenewalDue&) = default;
};

RenewalDue renewal_due(const portal::SignedIn& identity, const KeeperPolicy& policy);
// 15 s, 30 s, 60 s, then 120 s after each further failure, never past the token's expiry.
std::uint64_t retry_at(std::uint64_t now_unix_ms, unsigned failures, std::uint64_t expires_unix_ms,
                       const KeeperPolicy& policy);

// The keeper's clock and its wait, so that tests run the schedule in no time.
class KeeperTime {
 public:
  virtual ~KeeperTime() = default;
  virtual std::uint64_t now_unix_ms() = 0;
  // Waits up to `limit` on the stop channel; true when the keeper is to stop.
  virtual bool wait_for_stop(UnboundedQueue<StopKeeper>::Receiver& stop, milliseconds limit) = 0;
};

// The wall clock and a real wait.
KeeperTime& real_keeper_time();
// The same, for a keeper thread to hold alongside anything a test puts in its place.
std::shared_ptr<KeeperTime> shared_real_keeper_time();

using WakeCallable = std::shared_ptr<const std::function<void()>>;

// Keeps one sign-in renewed until it ends or the account stops listening. The body of the
// keeper's thread; it shares nothing mutable with the account.
void keep_sign_in_renewed(std::shared_ptr<portal::PortalApi> portal, portal::SignedIn identity,
                          KeeperPolicy policy, UnboundedQueue<StopKeeper>::Receiver stop,
                          UnboundedQueue<KeeperMessage>::Sender messages, WakeCallable wake,
                          KeeperTime& time);

}  // namespace tavren::desktop::signin
