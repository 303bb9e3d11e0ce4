/*
 * Runs one viewer's session as a loop of attempts, giving each one fresh queues and deciding from
 * its outcome whether to wait and go round again or to finish. An outcome passes from run_attempt
 * through release_after_failure to act_on, which stops quietly, gives up with a sentence, or waits
 * for the next try. The window follows all this through the shared SessionHandles: the status, the
 * error slot and the senders. The retry schedule and the start of the reconnection window carry
 * over from attempt to attempt and start afresh only when a running session is lost.
 */
#include "client/session/session_driver.hpp"

#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "brokerd/broker_client.hpp"
#include "client/session/retry_schedule.hpp"
#include "client/session/session_explanations.hpp"
#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "protocol/overloaded.hpp"
#include "quic/local_address.hpp"
#include "session/session_errors.hpp"

namespace tavren::client {
namespace {

using protocol::IpAddress;
using protocol::SocketAddress;

// Minutes, "m", two-digit seconds and "s": 5m00s.
std::string window_text(std::chrono::seconds window) {
  // Minutes are not folded into hours: 3725 s splits into 62 and 5 and prints as 62m05s.
  return fmt::format("{}m{:02}s", window.count() / 60, window.count() % 60);
}

asio::awaitable<void> sleep_on_timer(std::chrono::milliseconds length) {
  // The timer lives in this coroutine's frame, so it stays alive until the wait is over.
  asio::steady_timer timer(co_await asio::this_coro::executor, length);
  co_await timer.async_wait(asio::use_awaitable);
}

// The relay a ticket's media goes through, when the ticket names one.
const protocol::NativeHandoff* relayed_ticket_handoff(const SessionLaunch& launch) {
  const auto* ticket = std::get_if<TicketLaunch>(&launch.value);
  if (ticket == nullptr) return nullptr;
  const auto* native = std::get_if<protocol::NativeHandoff>(&ticket->grant.handoff.value);
  // resolve_relay dereferences relay_endpoint without a check of its own and relies on this one.
  // The result points into `launch`.
  if (native == nullptr || !native->via_relay || !native->relay_endpoint) return nullptr;
  return native;
}

class SessionDriver {
 public:
  SessionDriver(SessionLaunch launch, std::shared_ptr<SessionHandles> handles, DisplaySize display,
                DriverServices services)
      : launch_(std::move(launch)),
        handles_(std::move(handles)),
        display_(display),
        services_(std::move(services)),
        window_start_(services_.clock->monotonic_now()) {}

  // The relay is resolved once, before the first attempt, so later network checks compare against
  // the address in use when the driver started.
  asio::awaitable<void> run() {
    co_await resolve_relay();
    for (bool first = true;; first = false) {
      if (!first && network_changed()) co_return;
      handles_->status.replace(Connecting{last_failure_});
      Result<media::SessionEnd> outcome = co_await run_attempt();
      // Comes before act_on, which may sleep through a retry delay; the broker gets its session
      // back first. The outcome is only read here, then moved into act_on.
      co_await release_after_failure(outcome);
      // Without senders, events from the window are dropped during the retry delay instead of
      // piling up for a finished attempt.
      handles_->input_sender.replace(std::nullopt);
      handles_->command_sender.replace(std::nullopt);
      handles_->volume.replace(std::nullopt);
      if (!co_await act_on(std::move(outcome))) co_return;
      // A lost session counts as a successful outcome, so release_after_failure left its channel
      // in the slot; it is dropped here, after the delay.
      broker_slot_.reset();
    }
  }

 private:
  asio::awaitable<void> resolve_relay() {
    const auto* handoff = relayed_ticket_handoff(launch_);
    if (handoff == nullptr) co_return;
    auto target = co_await relay::resolve_relay_endpoint(*handoff->relay_endpoint,
                                                         handoff->relay_family, services_.lookup);
    if (!target.ok()) co_return;  // only disables the network-change check
    relay_addr_ = target->address;
    // May come back empty, and then network_changed reports no change for the whole run.
    relay_local_ip_ = services_.local_address_toward(*relay_addr_);
  }

  // Ends the session when the way toward the relay leaves from another address now.
  bool network_changed() {
    if (!relay_addr_ || !relay_local_ip_) return false;
    const auto now = services_.local_address_toward(*relay_addr_);
    // Having no local address at the moment is not taken for a change; the attempt goes ahead, and
    // its failure falls under the normal retry rules.
    if (!now || *now == *relay_local_ip_) return false;
    const std::string sentence(session::kSessionFailureText);
    TAVREN_LOG_ERROR(
        log::kClientTarget, "session ended: " + sentence,
        {{"from", protocol::to_string(*relay_local_ip_)}, {"to", protocol::to_string(*now)}});
    give_up(sentence);
    return true;
  }

  asio::awaitable<Result<media::SessionEnd>> run_attempt() {
    // The attempt moves the receiving ends out, so a pair of queues serves one attempt only. The
    // senders are published before it starts, so events sent while it connects reach the queue it
    // will read.
    auto [input_sender, input] = InputEventQueue::make();
    auto [command_sender, commands] = SessionCommandQueue::make();
    handles_->input_sender.replace(std::move(input_sender));
    handles_->command_sender.replace(std::move(command_sender));
    broker_slot_.reset();
    AttemptInputs inputs{launch_,      std::move(input),  std::move(commands),
                         broker_slot_, schedule_.attempt, *handles_,
                         display_};
    // Awaited here rather than handed to the caller, because the attempt works through a reference
    // to `inputs`, which lives in this frame.
    co_return co_await services_.attempt(inputs);
  }

  // The slot is filled only after the broker's grant, so a refused request or a ticket launch has
  // nothing to give back. A failed release is logged and changes nothing about the outcome.
  asio::awaitable<void> release_after_failure(const Result<media::SessionEnd>& outcome) {
    if (outcome.ok() || !broker_slot_) co_return;
    brokerd::BrokerChannel channel = std::move(*broker_slot_);
    broker_slot_.reset();
    const Status released = co_await services_.release(channel);
    if (!released.ok()) {
      TAVREN_LOG_DEBUG(log::kClientTarget,
                       "could not release the session; it will expire on the grace window",
                       {{"error", released.error().full()}});
    }
  }

  // False once the session is over.
  asio::awaitable<bool> act_on(Result<media::SessionEnd> outcome) {
    if (!outcome.ok()) co_return co_await after_error(std::move(outcome).error());
    // Otherwise a lost session would show Reconnecting with a failure from before it had
    // connected.
    last_failure_.reset();
    bool retry = false;
    std::visit(protocol::Overloaded{
                   [](const media::WindowClosed&) {
                     TAVREN_LOG_INFO(log::kClientTarget, "session ended: window closed locally");
                   },
                   [this](const media::HostEnded&) {
                     const std::string sentence = "the host ended the session";
                     TAVREN_LOG_INFO(log::kClientTarget, "session ended: " + sentence);
                     give_up(sentence);
                   },
                   [this](const media::HostError& error) {
                     TAVREN_LOG_WARN(log::kClientTarget,
                                     "session ended: host reported an error: " + error.message);
                     give_up(error.message);
                   },
                   [this, &retry](const media::Lost&) {
                     // A session that ran earns a whole new window: with the default 300 s, one
                     // lost after an hour is still retried, where the old start would make
                     // wait_to_retry give up at once.
                     schedule_.attempt = 0;
                     window_start_ = services_.clock->monotonic_now();
                     retry = true;
                   },
               },
               *outcome);
    if (!retry) co_return false;
    co_return co_await wait_to_retry();
  }

  // The order of the checks decides: a session error ends the run with its fixed sentence before
  // explain_session_error is asked. What neither recognises is treated as passing and retried.
  asio::awaitable<bool> after_error(const Error& error) {
    if (session::is_session_error(error)) {
      const std::string sentence(session::kSessionFailureText);
      TAVREN_LOG_ERROR(log::kClientTarget, "session ended: " + sentence);
      give_up(sentence);
      co_return false;
    }
    const bool ticket = std::holds_alternative<TicketLaunch>(launch_.value);
    if (const auto sentence = explain_session_error(error, ticket)) {
      TAVREN_LOG_ERROR(log::kClientTarget, "session ended: " + *sentence,
                       {{"error", error.full()}});
      give_up(*sentence);
      co_return false;
    }
    TAVREN_LOG_WARN(log::kClientTarget, "media session failed: " + error.full());
    // Shown under the status until an attempt connects.
    last_failure_ = error.full();
    co_return co_await wait_to_retry();
  }

  // Draws the next delay and sleeps through it, or gives up and returns false. Callers set
  // last_failure_ beforehand, since it is shown with the Reconnecting status.
  asio::awaitable<bool> wait_to_retry() {
    const auto elapsed = services_.clock->monotonic_now() - window_start_;
    const auto window = services_.reconnect_window;
    // Time spent inside attempts counts too. The cast drops fractions, so with a 300 s window a
    // failure at 299.9 s counts as 299 and gets another attempt, while one at 300 s ends the run.
    // The window is not checked again after the sleep.
    if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() >= window.count()) {
      give_up("couldn't reconnect within " + window_text(window));
      co_return false;
    }
    const double jitter = wall_clock_jitter(services_.clock->wall_now());
    const auto delay = next_retry_delay(schedule_, jitter);
    if (!delay) {
      give_up("retry schedule exhausted");
      co_return false;
    }
    handles_->status.replace(Reconnecting{schedule_.attempt, Seconds(elapsed), Seconds(window),
                                          Seconds(*delay), last_failure_});
    co_await services_.sleep(*delay);
    co_return true;
  }

  // Only records the reason; the caller must end the loop itself.
  void give_up(const std::string& sentence) {
    handles_->status.replace(GaveUp{sentence});
    handles_->error_slot.set(sentence);
  }

  SessionLaunch launch_;
  std::shared_ptr<SessionHandles> handles_;
  DisplaySize display_;
  // Must stay declared before window_start_, whose initializer reads the clock through it.
  DriverServices services_;
  RetrySchedule schedule_;
  std::chrono::steady_clock::time_point window_start_;
  std::optional<SocketAddress> relay_addr_;
  std::optional<IpAddress> relay_local_ip_;
  // Filled by the attempt through the reference in AttemptInputs.
  std::optional<brokerd::BrokerChannel> broker_slot_;
  // The sentence of the last failed attempt, since the last one that connected.
  std::optional<std::string> last_failure_;
};

}  // namespace

DriverServices real_driver_services(SessionAttempt attempt) {
  DriverServices services;
  services.attempt = std::move(attempt);
  services.sleep = sleep_on_timer;
  services.local_address_toward = quic::local_address_toward;
  services.lookup = relay::system_name_lookup();
  // The lambda captures nothing, so its coroutine does not depend on the closure staying alive;
  // the channel is moved into the coroutine's own frame.
  services.release = [](brokerd::BrokerChannel& given) -> asio::awaitable<Status> {
    brokerd::BrokerChannel channel = std::move(given);
    co_return co_await brokerd::release_broker_session(std::move(channel));
  };
  return services;
}

asio::awaitable<void> drive_session(SessionLaunch launch, std::shared_ptr<SessionHandles> handles,
                                    DisplaySize display, DriverServices services) {
  // The driver's coroutines use `this`, so it is kept in this frame until run() has finished.
  SessionDriver driver(std::move(launch), std::move(handles), display, std::move(services));
  co_await driver.run();
}

}  // namespace tavren::client
