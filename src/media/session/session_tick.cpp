#include "media/session/session_tick.hpp"

#include <atomic>
#include <system_error>
#include <utility>

#include <asio/steady_timer.hpp>

namespace tavren::media {

// Shared with the timer's pending wait, which may outlive the tick by a moment.
struct SessionTick::Beat {
  Beat(asio::any_io_executor executor, std::shared_ptr<platform::CrossThreadSignal> wake_,
       std::chrono::milliseconds period_)
      : timer(std::move(executor)), wake(std::move(wake_)), period(period_) {}

  asio::steady_timer timer;
  std::shared_ptr<platform::CrossThreadSignal> wake;
  std::chrono::milliseconds period;
  bool due = false;
  // A beat that fired just before the cancel is already queued and still runs: it must not
  // arm the timer again, or the session's runtime never runs out of work.
  std::atomic<bool> stopped{false};
};

SessionTick::SessionTick(asio::any_io_executor executor,
                         std::shared_ptr<platform::CrossThreadSignal> wake,
                         std::chrono::milliseconds period)
    : beat_(std::make_shared<Beat>(std::move(executor), std::move(wake), period)) {}

SessionTick::~SessionTick() {
  beat_->stopped = true;
  beat_->timer.cancel();
}

void SessionTick::start() {
  beat_->timer.expires_after(beat_->period);
  await_beat(beat_);
}

bool SessionTick::take() {
  return std::exchange(beat_->due, false);
}

void SessionTick::await_beat(const std::shared_ptr<Beat>& beat) {
  beat->timer.async_wait([beat](std::error_code error) {
    if (error || beat->stopped) return;  // the session is over
    beat->due = true;
    beat->wake->notify();
    // A fixed pace that does not drift with the dispatch delay; a beat missed by more than
    // a whole period starts the pace again from now rather than firing in a burst.
    const auto next = beat->timer.expiry() + beat->period;
    const auto now = asio::steady_timer::clock_type::now();
    beat->timer.expires_at(next > now ? next : now + beat->period);
    await_beat(beat);
  });
}

}  // namespace tavren::media
