#pragma once

#include "client/present/swap_queue.hpp"

namespace tavren::client {

// The GL commands given so far flushed, and a fence after them for SwapQueue::add. The
// context must be current.
SwapQueue::Drawn fence_after_drawing();

}  // namespace tavren::client
