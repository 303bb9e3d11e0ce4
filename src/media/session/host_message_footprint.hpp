#pragma once

// What a host message costs while it waits in the session's queue, so that a bound on
// the queue bounds memory: a flood of five-byte messages must cost what each really holds.

#include <cstddef>

#include "protocol/media/media_host_messages.hpp"

namespace tavren::media {

// The message's slot in the queue plus the larger of the heap its fields own and the
// frame it was read from (`frame_bytes`; a video packet keeps its frame alive). Counted
// generously: every heap block is charged the allocator's overhead.
size_t queued_footprint(const protocol::MediaHostToClient& message, size_t frame_bytes);

}  // namespace tavren::media
