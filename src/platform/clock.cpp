/*
 * Reads the system's wall and monotonic clocks, directly or through one shared Clock object, and
 * converts wall times to counts since the epoch.
 */
#include "platform/clock.hpp"

#include <algorithm>

namespace tavren::platform {
namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::now();
  }
  std::chrono::steady_clock::time_point monotonic_now() const override {
    return std::chrono::steady_clock::now();
  }
};

template <typename Unit>
int64_t since_epoch(std::chrono::system_clock::time_point t) {
  // The clamp comes before the callers' casts to uint64_t, where a negative count would wrap to a
  // huge one.
  return std::max<int64_t>(0, std::chrono::duration_cast<Unit>(t.time_since_epoch()).count());
}

}  // namespace

std::chrono::steady_clock::time_point monotonic_now() {
  return std::chrono::steady_clock::now();
}

const Clock& system_clock() {
  // Built on the first call, which the language makes safe from several threads; callers may keep
  // the reference.
  static const SystemClock clock;
  return clock;
}

int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  return since_epoch<std::chrono::seconds>(t);
}
uint64_t unix_nanos(std::chrono::system_clock::time_point t) {
  return static_cast<uint64_t>(since_epoch<std::chrono::nanoseconds>(t));
}
uint64_t unix_millis(std::chrono::system_clock::time_point t) {
  return static_cast<uint64_t>(since_epoch<std::chrono::milliseconds>(t));
}

}  // namespace tavren::platform
