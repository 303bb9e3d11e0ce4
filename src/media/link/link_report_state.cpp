/*
 * Counts video bytes and packets between link reports and tells when the packet count calls for
 * the next one.
 */
#include "media/link/link_report_state.hpp"

#include <algorithm>
#include <limits>

namespace tavren::media {

void LinkReportState::add_video_bytes(uint64_t bytes) {
  // Compares the room left with the new bytes, since adding first could wrap past the maximum.
  video_bytes_ = std::numeric_limits<uint64_t>::max() - video_bytes_ < bytes
                     ? std::numeric_limits<uint64_t>::max()
                     : video_bytes_ + bytes;
}

void LinkReportState::start_period(Clock::time_point now) {
  last_report_ = now;
  video_bytes_ = 0;
}

LinkReportSchedule::LinkReportSchedule(uint64_t report_every)
    : report_every_(std::max<uint64_t>(report_every, 1)) {}

bool LinkReportSchedule::on_video_packet() {
  video_packets_ += 1;
  return video_packets_ % report_every_ == 0;
}

}  // namespace tavren::media
