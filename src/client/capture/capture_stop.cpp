/*
 * Races a capture session against its pictures being complete and against a time limit, then winds
 * the session down. The session, the flags and the wake timer share one strand, so no locks are
 * needed. Each event sets its flag first and then cancels the timer, and the race loop wakes to
 * look at the flags again. Once an outcome is chosen, the session is asked to stop, and is cut off
 * if it doesn't end in time.
 */
#include "client/capture/capture_stop.hpp"

#include <memory>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "client/session/unexpected_end.hpp"

namespace tavren::client {
namespace {

using Clock = std::chrono::steady_clock;
using Strand = asio::strand<asio::any_io_executor>;

// Everything the race touches lives on one strand: the wake timer, the flags and the
// session's result. Events post to the strand and cancel the timer's wait.
struct Race {
  explicit Race(Strand s) : strand(std::move(s)), wake(strand) {}

  // Cancelling does nothing when no wait is pending. No event is lost by that, since the loops
  // test the flags and start waiting without leaving the strand in between.
  void poke() { wake.cancel(); }

  // Must stay declared before the timer, which is built from it.
  Strand strand;
  asio::steady_timer wake;
  bool done = false;
  bool session_finished = false;
  std::optional<Result<media::CaptureSummary>> session_result;
};

// When a coroutine throws, co_spawn hands its handler a default-made value beside the exception.
// The optional makes that an empty one, so Result needs no default. race_wrapped does the same for
// CaptureEnd.
asio::awaitable<std::optional<Result<media::CaptureSummary>>> as_optional(
    CaptureSessionTask session) {
  auto running = session();
  co_return co_await std::move(running);
}

void start_session(const std::shared_ptr<Race>& race, CaptureSessionTask session) {
  auto task = as_optional(std::move(session));
  asio::co_spawn(
      race->strand, std::move(task),
      [race](std::exception_ptr escaped, std::optional<Result<media::CaptureSummary>> r) {
        race->session_finished = true;
        race->session_result = r ? std::move(*r)
                                 : Result<media::CaptureSummary>(
                                       Error(unexpected_end_sentence(escaped_text(escaped))));
        race->poke();
      });
}

// Sleeps on the wake timer until `until` or the next event.
asio::awaitable<void> wait_until(Race& race, Clock::time_point until) {
  race.wake.expires_at(until);
  // as_tuple returns the cancellation as a value; without it each poke would throw out of the
  // wait.
  auto waiting = race.wake.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  (void)co_await std::move(waiting);
}

CaptureEnd decided(CaptureOutcome outcome, const media::CaptureResults& results) {
  return CaptureEnd{std::move(outcome), results.saved_captures(), results.zero_copy_warned(),
                    results.save_failure()};
}

// Waits for the session's end until `until`; whether it ended.
asio::awaitable<bool> session_ended_by(Race& race, Clock::time_point until) {
  // A late notification also wakes the timer, so the flag and the clock are tested again after
  // each wait.
  while (!race.session_finished && Clock::now() < until) {
    co_await wait_until(race, until);
  }
  co_return race.session_finished;
}

asio::awaitable<CaptureEnd> race_on_strand(std::shared_ptr<Race> race, CaptureSessionTask session,
                                           const media::CaptureResults& results,
                                           CaptureSessionEnders enders, CaptureTimes times) {
  const auto deadline = Clock::now() + times.limit;
  std::optional<Clock::time_point> stop_at;
  start_session(race, std::move(session));
  std::optional<CaptureOutcome> outcome;
  while (!outcome) {
    // Tested first, so a session that has ended wins over a stop or deadline due at the same
    // moment.
    if (race->session_finished) {
      outcome = CaptureOutcome{std::move(*race->session_result)};
      co_return decided(std::move(*outcome), results);
    }
    const auto now = Clock::now();
    // Set only once, so later notifications don't extend the linger. With a limit of 10 s and a
    // linger of 2 s, pictures complete at 5 s stop the run at 7 s, but complete at 9 s they meet
    // the deadline first and it counts as timed out.
    if (race->done && !stop_at) stop_at = now + times.linger;
    if (stop_at && now >= *stop_at) {
      outcome = CaptureStopped{};
    } else if (now >= deadline) {
      outcome = CaptureTimedOut{};
    } else {
      co_await wait_until(*race, stop_at ? std::min(*stop_at, deadline) : deadline);
    }
  }
  // Taken before the session is asked to stop, so whatever is saved during the wind-down isn't in
  // the result.
  CaptureEnd end = decided(std::move(*outcome), results);
  enders.stop();
  if (co_await session_ended_by(*race, Clock::now() + times.wind_down)) co_return end;
  enders.cut();
  (void)co_await session_ended_by(*race, Clock::now() + times.cut_grace);
  co_return end;
}

asio::awaitable<std::optional<CaptureEnd>> race_wrapped(std::shared_ptr<Race> race,
                                                        CaptureSessionTask session,
                                                        const media::CaptureResults& results,
                                                        CaptureSessionEnders enders,
                                                        CaptureTimes times) {
  auto racing =
      race_on_strand(std::move(race), std::move(session), results, std::move(enders), times);
  co_return co_await std::move(racing);
}

}  // namespace

asio::awaitable<CaptureEnd> run_capture_session(CaptureSessionTask session,
                                                media::CaptureResults& results,
                                                CaptureSessionEnders enders, CaptureTimes times) {
  media::CaptureNotification& done = results.notification();
  const auto executor = co_await asio::this_coro::executor;
  auto race = std::make_shared<Race>(asio::make_strand(executor));
  // Set before the session starts, so its notifications find a listener. It only posts, which
  // keeps the flag on the strand whichever thread notifies.
  done.set_listener([race] {
    asio::post(race->strand, [race] {
      race->done = true;
      race->poke();
    });
  });
  auto racing = race_wrapped(race, std::move(session), results, std::move(enders), times);
  auto spawned = asio::co_spawn(race->strand, std::move(racing), asio::use_awaitable);
  std::optional<CaptureEnd> end = co_await std::move(spawned);
  // Drops the listener's share of the race, which the results would otherwise keep alive.
  done.set_listener(nullptr);
  co_return std::move(*end);
}

}  // namespace tavren::client
