#pragma once

#include <chrono>
#include <optional>

namespace tavren::desktop {

// The earliest moment a frame was asked for without input.
class RepaintDeadline {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  void request(Instant now, std::chrono::milliseconds delay) {
    const Instant at = now + std::max(delay, std::chrono::milliseconds(0));
    if (!at_ || at < *at_) at_ = at;
  }
  void clear() { at_.reset(); }
  bool due(Instant now) const { return at_ && *at_ <= now; }
  // How long an event wait may last, rounded up to whole milliseconds; nothing for no limit.
  std::optional<int> wait_ms(Instant now) const {
    if (!at_) return std::nullopt;
    if (*at_ <= now) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at_ - now);
    return int(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30));
  }

 private:
  std::optional<Instant> at_;
};

}  // namespace tavren::desktop
