// Instantiates every member of the shared primitives that are templates or live in headers
// alone, so that the thread-safety check reads their locking once whatever uses them.
#include "client/audio/playback_shared.hpp"
#include "media/link_stats.hpp"
#include "platform/background_jobs.hpp"
#include "platform/locked_slot.hpp"
#include "platform/stop_at_shutdown.hpp"
#include "platform/stop_signal.hpp"
#include "platform/unbounded_queue.hpp"

template class tavren::platform::LockedSlot<int>;
template class tavren::UnboundedQueue<int>;
template class tavren::platform::JobResult<int>;

namespace {

[[maybe_unused]] void start_a_job(tavren::platform::BackgroundJobs& jobs) {
  (void)jobs.start<int>([] { return 1; });
}

[[maybe_unused]] int change_a_slot(tavren::platform::LockedSlot<int>& slot) {
  slot.update([](int& value) { ++value; });
  return slot.inspect([](const int& value) { return value; });
}

}  // namespace
