#pragma once

#include "platform/error.hpp"

namespace tavren::client {

// Ends the viewer while its network thread may still run: the error report for a failure,
// standard output and error flushed, and the exit status, without the destructors of
// static objects that the thread may still be using.
[[noreturn]] void end_viewer_process(const Status& result);

}  // namespace tavren::client
