#pragma once

// Cells the stream readers, the datagram receive tasks and the session share.

#include <atomic>
#include <cstdint>

#include "media/datagram/datagram_cells.hpp"

namespace tavren::media {

// Messages one media stream delivered.
using StreamMessageCount = std::atomic<uint64_t>;

}  // namespace tavren::media
