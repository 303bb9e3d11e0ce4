#pragma once

namespace tavren::platform {

// The processors this process may run on (its affinity, where the system keeps one), at
// least 1: a process pinned to two cores of a larger machine gets 2.
unsigned usable_processor_count();

}  // namespace tavren::platform
