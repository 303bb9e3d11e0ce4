#pragma once

// What the session keeps between link reports, and when it sends the next one: on every
// 250 ms tick, and after every `report_every`-th video packet that reaches the decode
// queue (that report restarts the tick).

#include <chrono>
#include <cstdint>
#include <optional>

#include "media/link/link_classifier.hpp"

namespace tavren::media {

class LinkReportState {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LinkReportState(Clock::time_point started) : last_report_(started) {}

  // An admitted video packet's payload, for the report's byte count.
  void add_video_bytes(uint64_t bytes);
  uint64_t video_bytes() const { return video_bytes_; }
  Clock::duration since_last_report(Clock::time_point now) const { return now - last_report_; }
  // After the report's figures were sampled: the next period starts now.
  void start_period(Clock::time_point now);
  // Media moved between relay and direct path: the next report is Unknown again.
  void reset() { reset_link_classifier(classifier); }

  LinkClassifier classifier;

 private:
  Clock::time_point last_report_;
  uint64_t video_bytes_ = 0;
};

class LinkReportSchedule {
 public:
  static constexpr std::chrono::milliseconds kTick{250};

  // The connect step sets 30; 0 is taken as 1.
  explicit LinkReportSchedule(uint64_t report_every);

  // A video packet reached the decode-queue step (one dropped after the wait counts too).
  // True when it calls for a report now; the caller then restarts the tick, so that the
  // next tick comes a whole period later.
  bool on_video_packet();
  uint64_t video_packets() const { return video_packets_; }

 private:
  uint64_t report_every_;
  uint64_t video_packets_ = 0;
};

}  // namespace tavren::media
