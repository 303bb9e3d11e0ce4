/*
 * Runs the schedule that keeps one sign-in alive. The loop in keep_sign_in_renewed takes a due
 * time from renewal_due, sleeps in slices until the clock reaches it, then ends the sign-in or
 * asks the portal to renew it. A success yields a new due time from the new identity, a failure
 * one from retry_at. News goes into the message queue first and the wake follows, so a woken
 * window finds it there. Times are unsigned Unix milliseconds, so sums saturate and each
 * subtraction follows a comparison.
 */
#include "desktop/signin/keeper.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "desktop/signin/account_texts.hpp"
#include "env/log.hpp"
#include "platform/clock.hpp"

namespace tavren::desktop::signin {
namespace {

constexpr std::uint64_t kLatest = std::numeric_limits<std::uint64_t>::max();

// Compares against the room left above a, since a + b itself could wrap round to a small, long
// past time.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > kLatest - a ? kLatest : a + b;
}

// A negative duration would turn into a huge unsigned number, so it counts as zero.
std::uint64_t ms(milliseconds d) {
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
}

class RealKeeperTime final : public KeeperTime {
 public:
  std::uint64_t now_unix_ms() override {
    return platform::unix_millis(std::chrono::system_clock::now());
  }
  bool wait_for_stop(UnboundedQueue<StopKeeper>::Receiver& stop, milliseconds limit) override {
    return stop.receive_for(limit).has_value() || stop.closed();
  }
};

// Sends the end and wakes the window if the account still listens.
void end_sign_in(UnboundedQueue<KeeperMessage>::Sender& messages, const WakeCallable& wake,
                 std::string sentence) {
  KeeperMessage ended{KeeperMessage::Kind::Ended, {}, std::move(sentence)};
  if (messages.send(std::move(ended)) && wake) (*wake)();
}

}  // namespace

// A token that lasts to the sign-in's end or beyond is not renewed; its own expiry is the end.
// Otherwise renewal falls at half its life, but no sooner than min_token_age: a one-hour token is
// due after 30 minutes, a 40-second one after 30 seconds rather than 20. An expiry at or before
// the time of issue counts as a half-life of zero.
RenewalDue renewal_due(const portal::SignedIn& identity, const KeeperPolicy& policy) {
  if (identity.sign_in_ends_unix_ms && identity.expires_unix_ms >= *identity.sign_in_ends_unix_ms) {
    return {identity.expires_unix_ms, RenewalDue::Kind::EndAt};
  }
  const std::uint64_t half_life = identity.expires_unix_ms > identity.obtained_unix_ms
                                      ? (identity.expires_unix_ms - identity.obtained_unix_ms) / 2
                                      : 0;
  return {saturating_add(identity.obtained_unix_ms, std::max(half_life, ms(policy.min_token_age))),
          RenewalDue::Kind::RenewAt};
}

std::uint64_t retry_at(std::uint64_t now_unix_ms, unsigned failures, std::uint64_t expires_unix_ms,
                       const KeeperPolicy& policy) {
  // Zero failures count as one, and the cap of 16 keeps the shift in range. With the default
  // policy, 3 failures give 15 s * 4 = 60 s, and 5 give 240 s, cut to 120 s.
  const unsigned doublings = std::min(std::max(failures, 1u) - 1, 16u);
  const std::uint64_t first = ms(policy.first_retry);
  const std::uint64_t factor = std::uint64_t{1} << doublings;
  const std::uint64_t wait =
      std::min(first > kLatest / factor ? kLatest : first * factor, ms(policy.longest_retry));
  // With 10 s of life left and a 15 s wait, the next try falls at the expiry itself.
  return std::min(saturating_add(now_unix_ms, wait), expires_unix_ms);
}

KeeperTime& real_keeper_time() {
  return *shared_real_keeper_time();
}

std::shared_ptr<KeeperTime> shared_real_keeper_time() {
  // The static pointer keeps the object alive, so the plain reference from real_keeper_time stays
  // valid after the temporary copy is gone.
  static const std::shared_ptr<KeeperTime> time = std::make_shared<RealKeeperTime>();
  return time;
}

void keep_sign_in_renewed(std::shared_ptr<portal::PortalApi> portal, portal::SignedIn identity,
                          KeeperPolicy policy, UnboundedQueue<StopKeeper>::Receiver stop,
                          UnboundedQueue<KeeperMessage>::Sender messages, WakeCallable wake,
                          KeeperTime& time) {
  RenewalDue due = renewal_due(identity, policy);
  unsigned failures = 0;
  for (;;) {
    const std::uint64_t now = time.now_unix_ms();
    if (now < due.at_unix_ms) {
      // The clock is read again after each slice: with the default policy, 40 s are slept as 15,
      // 15 and 10.
      const milliseconds left{
          std::min<std::uint64_t>(due.at_unix_ms - now, ms(policy.longest_sleep))};
      if (time.wait_for_stop(stop, left)) return;
      continue;
    }
    if (due.kind == RenewalDue::Kind::EndAt) {
      log::info(log::kAccountTarget,
                "sign-in: reached the end the portal sets for a sign-in; signed out",
                {{"portal", identity.portal}});
      end_sign_in(messages, wake,
                  fmt::format("Your sign-in to {} has reached the time the portal allows. Sign in "
                              "again to go on.",
                              portal_label(identity.portal)));
      return;
    }
    auto renewed = portal->renew(identity);
    if (renewed.ok()) {
      failures = 0;
      // Must come before the move below, which empties the renewed value.
      due = renewal_due(*renewed, policy);
      log::debug(log::kAccountTarget, "sign-in: renewed", {{"portal", identity.portal}});
      identity = std::move(renewed).value();
      KeeperMessage message{KeeperMessage::Kind::Renewed, identity, {}};
      // A failed send means the account no longer listens, so the keeper ends without a wake.
      if (!messages.send(std::move(message))) return;
      if (wake) (*wake)();
      continue;
    }
    const portal::PortalError error = portal::portal_error_of(renewed.error());
    // This refusal is final even while the token still has time left; other errors are retried.
    if (error.kind == portal::PortalError::Kind::SignedOut) {
      log::info(log::kAccountTarget, "sign-in: the portal will not renew it; signed out",
                {{"portal", identity.portal}});
      end_sign_in(messages, wake, "Your sign-in has ended. Sign in again.");
      return;
    }
    ++failures;
    // Read afresh because the renewal call may have taken long enough for the token to run out.
    const std::uint64_t after = time.now_unix_ms();
    if (after < identity.expires_unix_ms) {
      due = {retry_at(after, failures, identity.expires_unix_ms, policy),
             RenewalDue::Kind::RenewAt};
      log::warn(log::kAccountTarget, "sign-in: could not renew it; trying again",
                {{"portal", identity.portal}, {"failures", failures}, {"why", error.message}});
      continue;
    }
    log::warn(log::kAccountTarget, "sign-in: ran out before it could be renewed",
              {{"portal", identity.portal}, {"failures", failures}, {"why", error.message}});
    end_sign_in(messages, wake,
                fmt::format("Tavren could not renew its sign-in to {}, and it has run out. Sign in "
                            "again. ({})",
                            portal_label(identity.portal), error.message));
    return;
  }
}

}  // namespace tavren::desktop::signin
